/*
 * Holds input checks for colours, bios, styles and byte fields. Some report through their result
 * and leave the refusal to the caller, others throw a bad field error themselves. The colour check
 * also serves the group look in GroupInput.
 */
#include "api/input_rules.h"

#include "api/api_errors.h"

#include <QRegularExpression>

#include <algorithm>

namespace tazu::server {

namespace {

constexpr qsizetype kMaxBio = 140;
constexpr qint64 kMaxColour = 0xFFFFFF;

ApiError badStyle() {
    return errors::badField(QStringLiteral("style"));
}

bool isStyleId(const Json &value) {
    static const QRegularExpression form(QStringLiteral("^[a-z0-9_]{1,24}$"));
    return value.is_string() && form.match(QString::fromStdString(value.get<std::string>())).hasMatch();
}

void checkColours(const Json &value, std::size_t max) {
    if (!InputRules::isColourList(value, max)) {
        throw badStyle();
    }
}

} // namespace

// An empty list passes, and the callers that store lists drop it afterwards. Each entry must be an
// integer from 0 to 16777215, so 16777216 or 1.5 fails the whole list.
bool InputRules::isColourList(const Json &value, std::size_t max) {
    if (!value.is_array() || value.size() > max) {
        return false;
    }
    return std::all_of(value.begin(), value.end(), [](const Json &colour) {
        return colour.is_number_integer() && colour.get<qint64>() >= 0 && colour.get<qint64>() <= kMaxColour;
    });
}

std::optional<QString> InputRules::bioError(const QString &bio) {
    if (bio.size() > kMaxBio) {
        return QStringLiteral("О себе — не длиннее 140 знаков");
    }
    return std::nullopt;
}

// Checks each key before copying, so one bad entry refuses the whole style. Empty colour lists are
// left out, and a style with nothing else in it comes back as nullopt.
std::optional<Json> InputRules::checkedStyle(const Json &style) {
    if (!style.is_object()) {
        throw badStyle();
    }
    for (const auto &[key, value] : style.items()) {
        if (key == "bg") {
            checkColours(value, 2);
        } else if (key == "name") {
            checkColours(value, 3);
        } else if (key == "frame" || key == "fx") {
            if (!isStyleId(value)) {
                throw badStyle();
            }
        } else {
            throw badStyle();
        }
    }
    Json kept = Json::object();
    for (const char *key : {"bg", "frame", "name", "fx"}) {
        const auto it = style.find(key);
        if (it != style.end() && !(it->is_array() && it->empty())) {
            kept[key] = *it;
        }
    }
    if (kept.empty()) {
        return std::nullopt;
    }
    return kept;
}

// Both bounds are inclusive, so equal min and max demand an exact length.
QByteArray InputRules::boundedBytes(const J &object, std::string_view key, qsizetype min, qsizetype max) {
    const QByteArray bytes = object.bytes(key);
    if (bytes.size() < min || bytes.size() > max) {
        throw errors::badField(pathOf(object, key));
    }
    return bytes;
}

// Names the field by its place in the body: key sig in an object at path device gives device.sig,
// while at the top level it is just sig.
QString InputRules::pathOf(const J &object, std::string_view key) {
    const QString name = QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
    return object.path().isEmpty() ? name : object.path() + QLatin1Char('.') + name;
}

} // namespace tazu::server
