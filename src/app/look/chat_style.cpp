/*
 * Converts a chat style to and from its stored JSON form and derives the values that message rows
 * ask for. Reading starts from a default style and replaces what the JSON holds, while writing
 * emits just the differences, so both directions must agree on key names and defaults.
 */
#include "app/look/chat_style.h"

#include "app/data/fmt.h"
#include "app/look/colour_json.h"

#include <QHashFunctions>

#include <algorithm>

namespace tazu {

namespace {

constexpr int kTwelveHours = 12;

} // namespace

ChatStyle ChatStyle::fromJson(const J &j) {
    const ChatStyle defaults;
    ChatStyle style;
    // An absent size takes the default and a stored one is pulled into range: a text size of 40
    // becomes 24, and 10 becomes 12.
    style.textSize = std::clamp(realOrNull(j, "text").value_or(defaults.textSize), kMinTextSize, kMaxTextSize);
    style.radius = std::clamp(realOrNull(j, "radius").value_or(defaults.radius), kMinRadius, kMaxRadius);
    style.density = enumFromJson(jsonField(j.map(), "density"), defaults.density);
    style.layout = enumFromJson(jsonField(j.map(), "layout"), defaults.layout);
    style.font = enumFromJson(jsonField(j.map(), "font"), defaults.font);
    const Json *clock = jsonField(j.map(), "clock");
    // Both 12 and 12.0 select the twelve-hour clock; the string "12" or another number leaves it
    // off.
    style.clock12 = clock && clock->is_number() && clock->get<double>() == kTwelveHours;
    style.seconds = isTrue(j, "seconds");
    // Flags that default to on are cleared only by an exact false, so a missing or mistyped value
    // keeps them on; seconds defaults to off and needs an exact true.
    style.groupAvatars = !isFalse(j, "avatars");
    style.animations = !isFalse(j, "anim");
    return style;
}

Json ChatStyle::toJson() const {
    const ChatStyle defaults;
    Json out = Json::object();
    if (textSize != defaults.textSize) {
        out["text"] = textSize;
    }
    if (radius != defaults.radius) {
        out["radius"] = radius;
    }
    if (density != defaults.density) {
        out["density"] = jsonKey(enumName(density));
    }
    if (layout != defaults.layout) {
        out["layout"] = jsonKey(enumName(layout));
    }
    if (font != defaults.font) {
        out["font"] = jsonKey(enumName(font));
    }
    // The four flags are tested directly instead of against defaults, so a changed flag default in
    // the struct needs matching changes here and in fromJson.
    if (clock12) {
        out["clock"] = kTwelveHours;
    }
    if (seconds) {
        out["seconds"] = true;
    }
    if (!groupAvatars) {
        out["avatars"] = false;
    }
    if (!animations) {
        out["anim"] = false;
    }
    return out;
}

ChatStyle ChatStyle::copyWith(const Changes &changes) const {
    // The initialisers must follow the declaration order of the fields, and a field left out would
    // silently fall back to its default instead of keeping this style's value.
    return ChatStyle{
        .textSize = changes.textSize.value_or(textSize),
        .radius = changes.radius.value_or(radius),
        .density = changes.density.value_or(density),
        .layout = changes.layout.value_or(layout),
        .font = changes.font.value_or(font),
        .clock12 = changes.clock12.value_or(clock12),
        .seconds = changes.seconds.value_or(seconds),
        .groupAvatars = changes.groupAvatars.value_or(groupAvatars),
        .animations = changes.animations.value_or(animations),
    };
}

QString ChatStyle::fontFamily() const {
    return font == ChatFont::system ? QStringLiteral("sans-serif") : familyOf(font);
}

size_t qHash(const ChatStyle &style, size_t seed) {
    return qHashMulti(seed, style.textSize, style.radius, static_cast<int>(style.density),
                      static_cast<int>(style.layout), static_cast<int>(style.font), style.clock12, style.seconds,
                      style.groupAvatars, style.animations);
}

QString ChatStyle::time(qint64 ms) const {
    return Fmt::messageTime(ms, clock12, seconds);
}

} // namespace tazu
