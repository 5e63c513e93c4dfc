#pragma once

#include "util/error.h"

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

#include <array>
#include <functional>
#include <optional>

namespace tazu {

// The most of an install's output a log keeps; older output goes first.
inline constexpr qsizetype kHostLogLimit = 200000;

// Removes the SSH password from output that arrives in pieces. The end of a
// piece that may be the beginning of the password is held back until the
// next piece shows whether it is, so no complete password ever leaves it.
class Scrubber final {
public:
    explicit Scrubber(QString password) : _password(std::move(password)) {}

    [[nodiscard]] QString take(const QString &text);
    // What is held back, scrubbed; nothing is held afterwards.
    [[nodiscard]] QString flush();

private:
    [[nodiscard]] qsizetype _tail(const QString &text) const;

    QString _password;
    QString _held;
};

// One output stream of the remote command as text: UTF-8 whose characters
// may be split between pieces. A split character arrives whole with the
// piece that completes it; malformed bytes become U+FFFD.
class StreamDecoder final {
public:
    [[nodiscard]] QString decode(QByteArrayView bytes);
    // The stream ended: an unfinished character becomes U+FFFD.
    [[nodiscard]] QString flush();

private:
    QStringDecoder _decoder{QStringDecoder::Utf8};
    QByteArray _held;
};

// Where a piece of the log comes from.
enum class HostStream { own, out, err };

// The scrubbed log of one run: every piece goes through its stream's
// scrubber into a buffer of at most kHostLogLimit characters and on to
// `log`. A scrubber per stream, because the two output streams interleave
// as they arrive and a password printed on one must meet its scrubber whole.
class HostLogSink final {
public:
    HostLogSink(const QString &password, std::function<void(const QString &)> log)
        : _scrubbers{Scrubber(password), Scrubber(password), Scrubber(password)}, _log(std::move(log)) {}

    void emitText(const QString &text, HostStream stream = HostStream::own) {
        _pass(_scrubbers[static_cast<size_t>(stream)].take(text));
    }
    // What the scrubbers hold back goes out like pieces.
    void flush();
    [[nodiscard]] const QString &buffer() const { return _buffer; }

private:
    void _pass(const QString &out);

    std::array<Scrubber, 3> _scrubbers;
    std::function<void(const QString &)> _log;
    QString _buffer;
};

// How an SSH run failed; `message()` is the SSH library's own text.
class HostRunError final : public TazuError {
public:
    enum class Kind { keyRefused, authentication, timeout, handshake, socket, other };

    HostRunError(Kind kind, QString text) : TazuError(std::move(text)), _kind(kind) {}
    [[nodiscard]] Kind kind() const { return _kind; }

private:
    Kind _kind;
};

// Every occurrence of `password` in `text` as "••••"; all of it unchanged for no password.
[[nodiscard]] QString _scrubWhole(const QString &text, const QString &password);
// Keeps the last kHostLogLimit characters of `log`.
void _trim(QString &log);
// The address of the last "TAZU_READY https://…" line of `log`, if any.
[[nodiscard]] std::optional<QString> _readyUrl(const QString &log);
// The text the user sees for a failed run; the library's own words never
// carry the password.
[[nodiscard]] QString _human(const HostRunError &error, const QString &password);

} // namespace tazu
