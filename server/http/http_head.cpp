#include "http/http_head.h"

namespace tazu {

namespace {

constexpr qsizetype kMaxLengthDigits = 18;

bool isToken(const QByteArray &text) {
    if (text.isEmpty()) {
        return false;
    }
    for (const char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
                        || c == '_' || c == '.' || c == '!' || c == '#' || c == '$' || c == '%' || c == '&'
                        || c == '\'' || c == '*' || c == '+' || c == '^' || c == '`' || c == '|' || c == '~';
        if (!ok) {
            return false;
        }
    }
    return true;
}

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
    QList<QByteArray> lines = head.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].endsWith('\r')) {
            lines[i].chop(1);
        } else if (i != lines.size() - 1 || !lines[i].isEmpty()) {
            return std::nullopt; // only the empty tail after the last line ending lacks one
        }
    }
    const QList<QByteArray> request = lines.value(0).split(' ');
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
    QByteArray connection;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        if (line.isEmpty()) {
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || !isToken(line.left(colon))) {
            return std::nullopt; // folded or malformed fields are not taken
        }
        const QByteArray name = line.left(colon).toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            const auto length = lengthOf(value);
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
    out.keepAlive = out.minorVersion == 1 ? !listHas(connection, "close") : listHas(connection, "keep-alive");
    return out;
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

} // namespace tazu
