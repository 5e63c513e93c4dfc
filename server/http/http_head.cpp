/*
 * Parses and vets the head of an HTTP/1.x request. mayBegin is a cheap check for bytes still
 * arriving, while parse takes a complete head and either fills an HttpHead or returns nothing.
 * Framing and connection fields are turned into typed members during the parse, and every field
 * also stays in headers, which hostIsValid and header search afterwards.
 */
#include "http/http_head.h"

#include <algorithm>

namespace tazu::server {

namespace {

// Eighteen digits reach 999999999999999999, below the qint64 maximum of about 9.2e18, so the
// conversion in lengthOf cannot overflow.
constexpr qsizetype kMaxLengthDigits = 18;

bool isTokenChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
           || c == '.' || c == '!' || c == '#' || c == '$' || c == '%' || c == '&' || c == '\'' || c == '*'
           || c == '+' || c == '^' || c == '`' || c == '|' || c == '~';
}

bool isToken(const QByteArray &text) {
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

// Digits only: a sign, an inner space or an empty value gives nothing, where toLongLong alone
// would accept "+5" or "-5".
std::optional<qint64> lengthOf(const QByteArray &value) {
    if (value.isEmpty() || value.size() > kMaxLengthDigits) {
        return std::nullopt;
    }
    for (const char c : value) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    return value.toLongLong();
}

// Only the list's parts are lowered, so item must be passed in lower case. "Keep-Alive, Upgrade"
// has "keep-alive".
bool listHas(const QByteArray &value, const QByteArray &item) {
    for (const QByteArray &part : value.split(',')) {
        if (part.trimmed().toLower() == item) {
            return true;
        }
    }
    return false;
}

} // namespace

std::optional<HttpHead> HttpHead::parse(const QByteArray &head) {
    // "GET / HTTP/1.1\r\n\r\n" splits into the request line, a lone CR and an empty tail. The CR
    // is chopped to an empty line, which the field loop skips.
    QList<QByteArray> lines = head.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].endsWith('\r')) {
            lines[i].chop(1);
        } else if (i != lines.size() - 1 || !lines[i].isEmpty()) {
            return std::nullopt; // only the empty tail after the last line ending lacks one
        }
    }
    const QList<QByteArray> request = lines.value(0).split(' ');
    // Exactly three parts, so a doubled space is refused, as are targets not starting with a
    // slash, such as "*" or an absolute URL.
    if (request.size() != 3 || !isToken(request[0]) || !request[1].startsWith('/')) {
        return std::nullopt;
    }
    HttpHead out;
    out.method = request[0].toUpper();
    out.target = request[1];
    if (request[2] == "HTTP/1.1") {
        out.minorVersion = 1;
    } else if (request[2] == "HTTP/1.0") {
        out.minorVersion = 0;
    } else {
        return std::nullopt;
    }
    // Connection may come in several fields; they are joined into one list. The leading comma only
    // adds an empty part, which matches no item.
    QByteArray connection;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        if (line.isEmpty()) {
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        // A colon at position 0 means an empty name. A space before the colon fails too, since a
        // space is no token character.
        if (colon <= 0 || !isToken(line.left(colon))) {
            return std::nullopt; // folded or malformed fields are not taken
        }
        const QByteArray name = line.left(colon).toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            const auto length = lengthOf(value);
            // Repeated lengths pass only when they agree as numbers: "5" and "05" do, "5" and "6"
            // refuse the whole head.
            if (!length || (out.contentLength && *out.contentLength != *length)) {
                return std::nullopt;
            }
            out.contentLength = length;
        } else if (name == "transfer-encoding") {
            out.chunked = true;
        } else if (name == "upgrade") {
            out.upgrade = true;
        } else if (name == "connection") {
            connection += ',' + value;
        }
        out.headers.append({name, value});
    }
    // HTTP/1.1 stays open unless told to close; HTTP/1.0 closes unless asked to keep alive.
    out.keepAlive = out.minorVersion == 1 ? !listHas(connection, "close") : listHas(connection, "keep-alive");
    return out;
}

bool HttpHead::mayBegin(const QByteArray &bytes, qsizetype from) {
    if (!bytes.isEmpty() && !isTokenChar(bytes.front())) {
        return false;
    }
    // A CR at the end of the previous look is judged by what follows it.
    for (qsizetype i = std::max<qsizetype>(0, from - 1); i < bytes.size(); ++i) {
        // Unsigned, because where char is signed a byte from 0x80 up would be negative and be
        // refused as a control byte.
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r') {
            // A CR that is the last byte so far passes, as its LF may still be on the way.
            if (i + 1 < bytes.size() && bytes[i + 1] != '\n') {
                return false;
            }
        } else if (c == '\n') {
            if (i == 0 || bytes[i - 1] != '\r') {
                return false;
            }
        } else if ((c < 0x20 && c != '\t') || c == 0x7f) {
            return false;
        }
    }
    return true;
}

bool HttpHead::hostIsValid() const {
    const auto hosts =
        std::count_if(headers.begin(), headers.end(), [](const auto &field) { return field.first == "host"; });
    return minorVersion == 0 ? hosts <= 1 : hosts == 1;
}

QByteArray HttpHead::rawPath() const {
    const qsizetype question = target.indexOf('?');
    return question < 0 ? target : target.left(question);
}

QByteArray HttpHead::header(const QByteArray &lowerName) const {
    for (const auto &[name, value] : headers) {
        if (name == lowerName) {
            return value;
        }
    }
    return {};
}

} // namespace tazu::server
