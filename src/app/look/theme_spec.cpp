/*
 * Converts a colour theme to and from JSON, makes changed copies of it and turns it into the
 * application theme. Wallpaper and look have their own readers and writers, which are called from
 * here. The builtIn flag is not written, and optional parts that hold nothing are left out of the
 * JSON.
 */
#include "app/look/theme_spec.h"

#include "app/look/app_theme.h"
#include "app/look/colour_json.h"
#include "app/look/tazu_theme.h"

namespace tazu {

namespace {

const QString kUnnamed = QStringLiteral("Моя тема");

// A missing field and a field that is not an object both give T{}. For the wallpaper this differs
// from an empty object: no field gives the default two colours, while {} goes through the reader
// and gets the single kEmptyFill.
template<typename T, typename Read>
T objectOrDefault(const J &j, std::string_view key, Read read) {
    const Json *value = jsonField(j.map(), key);
    return value && value->is_object() ? read(j.obj(key)) : T{};
}

} // namespace

ThemeSpec ThemeSpec::fromJson(const J &j) {
    ThemeSpec spec;
    spec.id = j.str("id");
    spec.name = j.strOrNull("name").value_or(QString()).trimmed();
    // Tested after trimming, so a name of spaces alone also gets the fallback.
    if (spec.name.isEmpty()) {
        spec.name = kUnnamed;
    }
    spec.dark = isTrue(j, "dark");
    spec.accent = colourOrNull(j, "accent").value_or(kDefaultAccent);
    spec.bubble = colourOrNull(j, "bubble");
    spec.bubbleIn = colourIfAny(j, "bubbleIn");
    spec.wallpaper = objectOrDefault<Wallpaper>(j, "wallpaper", &Wallpaper::fromJson);
    spec.look = objectOrDefault<ThemeLook>(j, "look", &ThemeLook::fromJson);
    return spec;
}

Json ThemeSpec::toJson() const {
    Json out = Json::object();
    out["id"] = jsonKey(id);
    out["name"] = jsonKey(name);
    out["dark"] = dark;
    out["accent"] = accent;
    if (bubble) {
        out["bubble"] = *bubble;
    }
    if (bubbleIn) {
        out["bubbleIn"] = *bubbleIn;
    }
    out["wallpaper"] = wallpaper.toJson();
    if (!look.isDefault()) {
        out["look"] = look.toJson();
    }
    return out;
}

ThemeSpec ThemeSpec::copyWith(const Changes &changes) const {
    ThemeSpec spec = *this;
    spec.id = changes.id.value_or(id);
    spec.name = changes.name.value_or(name);
    spec.dark = changes.dark.value_or(dark);
    spec.accent = changes.accent.value_or(accent);
    // An empty optional in the changes means "keep", so it cannot also mean "set to none"; the
    // flag says that.
    spec.bubble = changes.clearBubble ? std::nullopt : changes.bubble ? changes.bubble : bubble;
    spec.bubbleIn = changes.clearBubbleIn ? std::nullopt : changes.bubbleIn ? changes.bubbleIn : bubbleIn;
    spec.wallpaper = changes.wallpaper.value_or(wallpaper);
    spec.look = changes.look.value_or(look);
    return spec;
}

AppTheme ThemeSpec::build() const {
    // The id alone decides, not builtIn. For these two ids the stored accent, bubbles, look and
    // wallpaper do not affect the result.
    if (id == QLatin1String("day")) {
        return TazuTheme::light();
    }
    if (id == QLatin1String("night")) {
        return TazuTheme::dark();
    }
    return TazuTheme::custom(accent, bubble, bubbleIn, look, dark, wallpaper.colors);
}

} // namespace tazu
