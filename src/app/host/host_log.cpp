/*
 * Turns the raw output of a remote command into a log without the password. StreamDecoder joins
 * characters split between pieces, Scrubber holds back an end that may begin the password, and
 * HostLogSink adds the result to its buffer and passes it on. Decoders and scrubbers keep state
 * between calls, so pieces must come in order and be followed by a flush. The free functions find
 * the ready address and word failures for the user.
 */
#include "app/host/host_log.h"

#include <QRegularExpression>

namespace tazu {

namespace {

const QString kHidden = QStringLiteral("••••");
const QString kKeyRefused = QStringLiteral("Ключ сервера не принят");
const QString kAuthRefused = QStringLiteral("Сервер не принял пользователя или пароль");
const QString kNoAnswer = QStringLiteral("Сервер не ответил по SSH");
const QString kNoConnection = QStringLiteral("Не удалось подключиться по SSH");

// How many bytes a UTF-8 sequence with this lead byte has; 0 for a byte that
// starts none.
int sequenceLength(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

// The length of the unfinished sequence at the end of `bytes`, 0 when it ends whole.
qsizetype unfinishedEnd(QByteArrayView bytes) {
    // Three bytes back are enough, as the longest sequence has four. With E2 82 at the end, 82 is
    // skipped as a continuation and E2 needs 3 bytes but has 2, so 2 are unfinished; E2 82 AC is
    // whole and gives 0.
    for (qsizetype back = 1; back <= std::min<qsizetype>(3, bytes.size()); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((byte & 0xC0) == 0x80) {
            continue;
        }
        return sequenceLength(byte) > back ? back : 0;
    }
    return 0;
}

} // namespace

QString Scrubber::take(const QString &text) {
    if (_password.isEmpty()) {
        return text;
    }
    // With the password abcd, the piece xab returns x and holds ab; the piece cd then completes it
    // and returns the bullets.
    QString s = _scrubWhole(_held + text, _password);
    const qsizetype held = _tail(s);
    _held = s.right(held);
    s.chop(held);
    return s;
}

QString Scrubber::flush() {
    QString out = _scrubWhole(_held, _password);
    _held.clear();
    return out;
}

qsizetype Scrubber::_tail(const QString &text) const {
    if (_password.size() <= 1 || text.isEmpty()) {
        return 0;
    }
    // Longest first, since a shorter match would let the start of a longer one out. The full
    // length is left out because take has already replaced whole passwords.
    for (qsizetype n = std::min(text.size(), _password.size() - 1); n >= 1; --n) {
        if (text.endsWith(QStringView(_password).left(n))) {
            return n;
        }
    }
    return 0;
}

QString StreamDecoder::decode(QByteArrayView bytes) {
    // Qt's own state for a split character misreads malformed bytes that
    // follow it, so the unfinished end is held here and the decoder only
    // ever sees whole sequences.
    QByteArray whole = _held + bytes.toByteArray();
    const qsizetype unfinished = unfinishedEnd(whole);
    _held = whole.right(unfinished);
    whole.chop(unfinished);
    return _decoder.decode(whole);
}

QString StreamDecoder::flush() {
    const bool unfinished = !_held.isEmpty();
    _held.clear();
    return unfinished ? QString(QChar::ReplacementCharacter) : QString();
}

QString _scrubWhole(const QString &text, const QString &password) {
    if (password.isEmpty()) {
        return text;
    }
    QString out = text;
    return out.replace(password, kHidden);
}

void _trim(QString &log) {
    if (log.size() > kHostLogLimit) {
        // At 200005 characters the cut is 5, or 6 when the character at 5 is the second half of a
        // surrogate pair.
        qsizetype cut = log.size() - kHostLogLimit;
        // Never half a character at the start.
        if (log.at(cut).isLowSurrogate()) {
            ++cut;
        }
        log.remove(0, cut);
    }
}

std::optional<QString> _readyUrl(const QString &log) {
    // Blanks are matched without the line break, so a match cannot run into the next line, while a
    // carriage return at the end is accepted.
    static const QRegularExpression ready(QStringLiteral(R"(^TAZU_READY[^\S\n]+(https://\S+)[^\S\n]*$)"),
                                          QRegularExpression::MultilineOption);
    std::optional<QString> url;
    for (auto it = ready.globalMatch(log); it.hasNext();) {
        url = it.next().captured(1);
    }
    return url;
}

QString _human(const HostRunError &error, const QString &password) {
    switch (error.kind()) {
    case HostRunError::Kind::keyRefused:
        return kKeyRefused;
    case HostRunError::Kind::authentication:
        return kAuthRefused;
    case HostRunError::Kind::timeout:
        return kNoAnswer;
    case HostRunError::Kind::handshake:
    case HostRunError::Kind::socket:
        return kNoConnection;
    // Only this kind shows the library's text, which is why it is scrubbed below.
    case HostRunError::Kind::other:
        break;
    }
    return kNoConnection + QStringLiteral(": ") + _scrubWhole(error.message(), password);
}

void HostLogSink::flush() {
    for (Scrubber &scrubber : _scrubbers) {
        _pass(scrubber.flush());
    }
}

void HostLogSink::_pass(const QString &out) {
    if (out.isEmpty()) {
        return;
    }
    // Only the buffer is trimmed; the callback gets the piece in full.
    _buffer += out;
    _trim(_buffer);
    _log(out);
}

} // namespace tazu
