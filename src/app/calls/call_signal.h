#pragma once

#include "protocol/j.h"

#include <QString>
#include <QStringList>

namespace tazu {

// One call signal: a small map one device sends to the devices of the other
// user (or to its own user's other devices) over the sealed peer-signal
// channel. The kind's own fields travel flat beside "k", "call" and "ts".
class CallSignal final {
public:
    // Signals older or newer than this (ms) are dropped unanswered.
    static constexpr qint64 kFreshMs = 120000;

    CallSignal(QString kind, QString call, Json data, qint64 ts);

    // The ten kinds the call engine takes from the signal stream.
    [[nodiscard]] static const QStringList &kinds();

    [[nodiscard]] const QString &kind() const { return _kind; }
    [[nodiscard]] const QString &call() const { return _call; }
    [[nodiscard]] const Json &data() const { return _data; }
    [[nodiscard]] qint64 ts() const { return _ts; }

    // The data's keys in their order, then "k", "call" and "ts", which win
    // over keys of those names in the data.
    [[nodiscard]] Json toJson() const;
    // A FormatError unless "k" and "call" are text and "ts" a number inside
    // the signed 64-bit range (a fraction is cut off).
    [[nodiscard]] static CallSignal fromJson(const Json &map);
    // Within two minutes of `nowMs`, either way.
    [[nodiscard]] bool fresh(qint64 nowMs) const;

private:
    QString _kind;
    QString _call;
    Json _data;
    qint64 _ts;
};

} // namespace tazu
