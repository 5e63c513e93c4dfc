#include "protocol/profile_style.h"

#include "protocol/json_write.h"

#include <QHashFunctions>

namespace tazu {

namespace {

constexpr qsizetype kMaxProfileBackground = 2;
constexpr qsizetype kMaxName = 3;
constexpr qsizetype kMaxIdLength = 24;

// Frame and effect ids: 1 to 24 of a-z, 0-9 and "_".
std::optional<QString> decorationId(const Json *value) {
    if (!value || !value->is_string()) {
        return std::nullopt;
    }
    const auto &text = value->get_ref<const std::string &>();
    if (text.empty() || text.size() > static_cast<size_t>(kMaxIdLength)) {
        return std::nullopt;
    }
    for (const char c : text) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) {
            return std::nullopt;
        }
    }
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

ProfileStyle ProfileStyle::fromJson(const Json &map) {
    ProfileStyle style;
    style.colors = readColourList(jsonField(map, "bg"), kMaxProfileBackground);
    style.frame = decorationId(jsonField(map, "frame"));
    style.name = readColourList(jsonField(map, "name"), kMaxName);
    style.effect = decorationId(jsonField(map, "fx"));
    return style;
}

std::optional<ProfileStyle> ProfileStyle::tryParse(const Json &value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    auto style = fromJson(value);
    if (style.isEmpty()) {
        return std::nullopt;
    }
    return style;
}

bool ProfileStyle::isEmpty() const {
    return colors.isEmpty() && !frame && name.isEmpty() && !effect;
}

Json ProfileStyle::toJson() const {
    Json out = Json::object();
    if (!colors.isEmpty()) {
        out["bg"] = colourListJson(colors);
    }
    if (frame) {
        out["frame"] = jsonValue(*frame);
    }
    if (!name.isEmpty()) {
        out["name"] = colourListJson(name);
    }
    if (effect) {
        out["fx"] = jsonValue(*effect);
    }
    return out;
}

ProfileStyle ProfileStyle::copyWith(std::optional<QList<RgbColour>> newColors, std::optional<QString> newFrame,
                                    std::optional<QList<RgbColour>> newName, std::optional<QString> newEffect,
                                    bool clearFrame, bool clearEffect) const {
    ProfileStyle out = *this;
    if (newColors) {
        out.colors = std::move(*newColors);
    }
    if (newFrame) {
        out.frame = std::move(newFrame);
    }
    if (newName) {
        out.name = std::move(*newName);
    }
    if (newEffect) {
        out.effect = std::move(newEffect);
    }
    if (clearFrame) {
        out.frame.reset();
    }
    if (clearEffect) {
        out.effect.reset();
    }
    return out;
}

size_t qHash(const ProfileStyle &style, size_t seed) {
    return qHashMulti(seed, style.colors, style.frame.value_or(QString()), style.frame.has_value(), style.name,
                      style.effect.value_or(QString()), style.effect.has_value());
}

} // namespace tazu
