#include "protocol/j.h"

#include "util/error.h"

#include <cmath>
#include <limits>

namespace tazu {

namespace {

// Deep nesting only serves to exhaust the stack of whoever walks the value.
constexpr int kMaxDepth = 64;

FormatError fieldError(const QString &path, const char *what) {
    return FormatError(QStringLiteral("поле %1: %2").arg(path, QString::fromUtf8(what)));
}

constexpr const char *kWantString = "ожидалась строка";
constexpr const char *kWantInteger = "ожидалось целое число";
constexpr const char *kWantBool = "ожидалось да/нет";
constexpr const char *kWantObject = "ожидался объект";
constexpr const char *kWantList = "ожидался список";
constexpr const char *kWantNumbers = "ожидались числа";

} // namespace

std::optional<qint64> jsonInt64(const Json &value, bool acceptWholeReals) {
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
            return std::nullopt;
        }
        return static_cast<qint64>(n);
    }
    if (acceptWholeReals && value.is_number_float()) {
        const double d = value.get<double>();
        // 2^63 is exactly representable; every double below it converts safely.
        constexpr double kLimit = 9223372036854775808.0;
        if (!std::isfinite(d) || d != std::trunc(d) || d < -kLimit || d >= kLimit) {
            return std::nullopt;
        }
        return static_cast<qint64>(d);
    }
    return std::nullopt;
}

std::optional<qint64> jsonWholePart(const Json &value) {
    if (value.is_number_float()) {
        return jsonInt64(Json(std::trunc(value.get<double>())), true);
    }
    return jsonInt64(value, false);
}

J J::decode(const QByteArray &text) {
    Json parsed;
    try {
        parsed = Json::parse(text.constBegin(), text.constEnd(), [](int depth, Json::parse_event_t, Json &) {
            if (depth > kMaxDepth) {
                throw FormatError(QStringLiteral("слишком глубокая вложенность JSON"));
            }
            return true;
        });
    } catch (const Json::parse_error &e) {
        // The parser's own text quotes the input, which may hold secrets.
        throw FormatError(QStringLiteral("неверный JSON (байт %1)").arg(e.byte));
    } catch (const Json::exception &) {
        throw FormatError(QStringLiteral("неверный JSON"));
    }
    if (!parsed.is_object()) {
        throw FormatError(QStringLiteral("ожидался объект JSON"));
    }
    return J(std::make_shared<const Json>(std::move(parsed)), QString());
}

J J::of(Json object, QString path) {
    if (!object.is_object()) {
        throw FormatError(QStringLiteral("ожидался объект JSON"));
    }
    return J(std::make_shared<const Json>(std::move(object)), std::move(path));
}

QString J::_p(std::string_view key) const {
    const auto name = QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
    return _path.isEmpty() ? name : _path + QLatin1Char('.') + name;
}

const Json *J::_value(std::string_view key) const {
    return jsonField(*_map, key);
}

J J::_child(const Json &object, QString path) const {
    // Shares ownership of the whole document; no copy of the nested object.
    return J(std::shared_ptr<const Json>(_map, &object), std::move(path));
}

QString J::str(std::string_view key) const {
    if (auto value = strOrNull(key)) {
        return *value;
    }
    throw fieldError(_p(key), kWantString);
}

std::optional<QString> J::strOrNull(std::string_view key) const {
    const Json *value = _value(key);
    if (!value) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        throw fieldError(_p(key), kWantString);
    }
    return jsonString(value->get_ref<const std::string &>());
}

qint64 J::integer(std::string_view key) const {
    if (auto value = intOrNull(key)) {
        return *value;
    }
    throw fieldError(_p(key), kWantInteger);
}

std::optional<qint64> J::intOrNull(std::string_view key) const {
    const Json *value = _value(key);
    if (!value) {
        return std::nullopt;
    }
    if (auto n = jsonInt64(*value, true)) {
        return n;
    }
    throw fieldError(_p(key), kWantInteger);
}

bool J::boolean(std::string_view key, std::optional<bool> fallback) const {
    const Json *value = _value(key);
    if (!value) {
        if (fallback) {
            return *fallback;
        }
        throw fieldError(_p(key), kWantBool);
    }
    if (!value->is_boolean()) {
        throw fieldError(_p(key), kWantBool);
    }
    return value->get<bool>();
}

J J::obj(std::string_view key) const {
    if (auto value = objOrNull(key)) {
        return *value;
    }
    throw fieldError(_p(key), kWantObject);
}

std::optional<J> J::objOrNull(std::string_view key) const {
    const Json *value = _value(key);
    if (!value) {
        return std::nullopt;
    }
    if (!value->is_object()) {
        throw fieldError(_p(key), kWantObject);
    }
    return _child(*value, _p(key));
}

QList<J> J::objList(std::string_view key) const {
    const Json *value = _value(key);
    const QString path = _p(key);
    if (!value || !value->is_array()) {
        throw fieldError(path, kWantList);
    }
    QList<J> out;
    out.reserve(static_cast<qsizetype>(value->size()));
    qsizetype index = 0;
    for (const Json &element : *value) {
        const QString elementPath = QStringLiteral("%1[%2]").arg(path).arg(index++);
        if (!element.is_object()) {
            throw fieldError(elementPath, kWantObject);
        }
        out.append(_child(element, elementPath));
    }
    return out;
}

QList<qint64> J::intList(std::string_view key) const {
    const Json *value = _value(key);
    if (!value) {
        return {};
    }
    if (!value->is_array()) {
        throw fieldError(_p(key), kWantList);
    }
    QList<qint64> out;
    out.reserve(static_cast<qsizetype>(value->size()));
    for (const Json &element : *value) {
        const auto n = jsonInt64(element, false);
        if (!n) {
            throw fieldError(_p(key), kWantNumbers);
        }
        out.append(*n);
    }
    return out;
}

QByteArray J::bytes(std::string_view key) const {
    return b64d(str(key), _p(key));
}

bool J::has(std::string_view key) const {
    return _value(key) != nullptr;
}

std::optional<Json> J::raw(std::string_view key) const {
    const auto it = _map->find(key);
    if (it == _map->end()) {
        return std::nullopt;
    }
    return *it;
}

const Json *jsonField(const Json &object, std::string_view key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

Json compact(Json map) {
    if (!map.is_object()) {
        return map;
    }
    // Edits the caller's temporary in place: copying would copy every nested record.
    auto &entries = map.get_ref<Json::object_t &>();
    for (auto it = entries.begin(); it != entries.end();) {
        if (it->second.is_null()) {
            it = entries.erase(it);
        } else {
            ++it;
        }
    }
    return map;
}

QString b64e(const QByteArray &bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

QByteArray b64d(const QString &text, const QString &path) {
    // Qt accepts a missing "=" padding; standard base64 always pads.
    if (text.size() % 4 != 0) {
        throw FormatError(path + QStringLiteral(": неверный base64"));
    }
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || text.contains(QChar(0)) || QString::fromLatin1(text.toLatin1()) != text) {
        throw FormatError(path + QStringLiteral(": неверный base64"));
    }
    return *decoded;
}

QByteArray jsonText(const Json &value) {
    return QByteArray::fromStdString(value.dump());
}

} // namespace tazu
