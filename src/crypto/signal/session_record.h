#pragma once

#include "crypto/signal/device_session.h"
#include "protocol/j.h"

#include <QList>

#include <optional>
#include <string>

namespace tazu {

// Every session with one peer device: the current one, with which this
// device sends, and up to three earlier ones, newest first, on which late
// messages of the peer still open.
class SessionRecord final {
public:
    static constexpr qsizetype maxPrevious = 3;

    explicit SessionRecord(std::optional<DeviceSession> current = std::nullopt, QList<DeviceSession> previous = {});

    // {"cur"?: session, "prev": [session, ...]}.
    [[nodiscard]] static SessionRecord fromJson(const J &json);

    [[nodiscard]] Json toJson() const;
    // Appends the text of toJson().
    void writeText(std::string &out) const;

    [[nodiscard]] DeviceSession *current() noexcept { return _current ? &*_current : nullptr; }
    [[nodiscard]] const DeviceSession *current() const noexcept { return _current ? &*_current : nullptr; }
    [[nodiscard]] const QList<DeviceSession> &previous() const noexcept { return _previous; }
    [[nodiscard]] bool isEmpty() const noexcept { return !_current && _previous.isEmpty(); }

    // The sessions in the order an opening tries them: the current one, then
    // the earlier ones, newest first.
    [[nodiscard]] qsizetype sessionCount() const noexcept { return (_current ? 1 : 0) + _previous.size(); }
    [[nodiscard]] DeviceSession &sessionAt(qsizetype index);

    // Makes a new session the current one; the current one becomes the
    // newest earlier one, and the oldest beyond three is forgotten.
    void promote(DeviceSession session);
    // Makes the session at `index` (in trial order) the current one likewise.
    void promoteAt(qsizetype index);

private:
    std::optional<DeviceSession> _current;
    QList<DeviceSession> _previous;
};

} // namespace tazu
