#include "app/data/content_reader.h"

#include <cmath>

namespace tazu {

namespace {

const QString kWantString = QStringLiteral("ожидалась строка");
const QString kWantInteger = QStringLiteral("ожидалось целое число");
const QString kWantCount = QStringLiteral("ожидалось целое число не меньше 0");
const QString kWantSeconds = QStringLiteral("ожидалось число не меньше 0");

} // namespace

ContentReader::ContentReader(const Json &map, QString path) : _map(map), _path(std::move(path)) {
    if (!map.is_object()) {
        throw FormatError(QStringLiteral("поле %1: ожидался объект").arg(_path));
    }
}

QString ContentReader::_p(std::string_view key) const {
    const auto name = QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
    return _path.isEmpty() ? name : _path + QLatin1Char('.') + name;
}

FormatError ContentReader::error(std::string_view key, const QString &what) const {
    return FormatError(QStringLiteral("поле %1: %2").arg(_p(key), what));
}

QString ContentReader::str(std::string_view key) const {
    if (auto value = strOrNone(key)) {
        return *value;
    }
    throw error(key, kWantString);
}

std::optional<QString> ContentReader::strOrNone(std::string_view key) const {
    const Json *value = jsonField(_map, key);
    if (!value) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        throw error(key, kWantString);
    }
    return jsonString(value->get_ref<const std::string &>());
}

qint64 ContentReader::integer(std::string_view key) const {
    if (auto value = intOrNone(key)) {
        return *value;
    }
    throw error(key, kWantInteger);
}

std::optional<qint64> ContentReader::intOrNone(std::string_view key) const {
    const Json *value = jsonField(_map, key);
    if (!value) {
        return std::nullopt;
    }
    auto n = value->is_number() ? jsonWholePart(*value) : std::nullopt;
    if (!n) {
        throw error(key, kWantInteger);
    }
    return n;
}

std::optional<qint64> ContentReader::countOrNone(std::string_view key) const {
    const Json *value = jsonField(_map, key);
    if (!value) {
        return std::nullopt;
    }
    auto n = value->is_number() ? jsonWholePart(*value) : std::nullopt;
    if (!n || *n < 0) {
        throw error(key, kWantCount);
    }
    return n;
}

qint64 ContentReader::count(std::string_view key) const {
    if (auto value = countOrNone(key)) {
        return *value;
    }
    throw error(key, kWantCount);
}

std::optional<double> ContentReader::secondsOrNone(std::string_view key) const {
    const Json *value = jsonField(_map, key);
    if (!value) {
        return std::nullopt;
    }
    const double d = value->is_number() ? value->get<double>() : -1;
    if (!std::isfinite(d) || d < 0) {
        throw error(key, kWantSeconds);
    }
    return d;
}

QByteArray ContentReader::bytes(std::string_view key) const {
    return b64d(str(key), _p(key));
}

std::optional<QByteArray> ContentReader::bytesOrNone(std::string_view key) const {
    const auto text = strOrNone(key);
    if (!text) {
        return std::nullopt;
    }
    return b64d(*text, _p(key));
}

} // namespace tazu
