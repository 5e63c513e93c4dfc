/*
 * Reads, writes and edits a ThemeLook through one table that ties each optional colour to its JSON
 * key, its entry in Changes and its clear flag. The two opacities are handled apart, just before
 * each loop over that table.
 */
#include "app/look/theme_look.h"

#include "app/look/colour_json.h"

#include <algorithm>
#include <array>

namespace tazu {

namespace {

using Colour = std::optional<QRgb>;

// The colour fields with their JSON keys and clear flags, in writing order.
struct ColourField final {
    const char *key;
    Colour ThemeLook::*field;
    Colour ThemeLook::Changes::*given;
    bool ThemeLook::Changes::*clear;
};

using C = ThemeLook::Changes;
// A colour absent from this table would be neither read nor written, and copyWith would ignore its
// change.
constexpr std::array kColourFields = {
    ColourField{"timeOut", &ThemeLook::timeOut, &C::timeOut, &C::clearTimeOut},
    ColourField{"timeIn", &ThemeLook::timeIn, &C::timeIn, &C::clearTimeIn},
    ColourField{"panel", &ThemeLook::panel, &C::panel, &C::clearPanel},
    ColourField{"link", &ThemeLook::link, &C::link, &C::clearLink},
    ColourField{"checks", &ThemeLook::checks, &C::checks, &C::clearChecks},
    ColourField{"textOut", &ThemeLook::textOut, &C::textOut, &C::clearTextOut},
    ColourField{"textIn", &ThemeLook::textIn, &C::textIn, &C::clearTextIn},
    ColourField{"online", &ThemeLook::online, &C::online, &C::clearOnline},
    ColourField{"unread", &ThemeLook::unread, &C::unread, &C::clearUnread},
    ColourField{"muted", &ThemeLook::muted, &C::muted, &C::clearMuted},
    ColourField{"divider", &ThemeLook::divider, &C::divider, &C::clearDivider},
};

// A missing key reads as 1.0, 0.1 is raised to 0.28 and 1.7 is lowered to 1.0.
double readAlpha(const J &j, std::string_view key) {
    return std::clamp(realOrNull(j, key).value_or(1.0), ThemeLook::kMinAlpha, 1.0);
}

} // namespace

ThemeLook ThemeLook::fromJson(const J &j) {
    ThemeLook look;
    look.outAlpha = readAlpha(j, "outA");
    look.inAlpha = readAlpha(j, "inA");
    for (const ColourField &f : kColourFields) {
        look.*f.field = colourIfAny(j, f.key);
    }
    return look;
}

Json ThemeLook::toJson() const {
    // Default values are left out, so a default look gives an empty object, and fromJson reads the
    // missing keys back as the same defaults.
    Json out = Json::object();
    if (outAlpha != 1) {
        out["outA"] = outAlpha;
    }
    if (inAlpha != 1) {
        out["inA"] = inAlpha;
    }
    for (const ColourField &f : kColourFields) {
        if (const Colour &colour = this->*f.field) {
            out[f.key] = *colour;
        }
    }
    return out;
}

ThemeLook ThemeLook::copyWith(const Changes &changes) const {
    ThemeLook look = *this;
    look.outAlpha = changes.outAlpha.value_or(outAlpha);
    look.inAlpha = changes.inAlpha.value_or(inAlpha);
    for (const ColourField &f : kColourFields) {
        // The clear flag is tested first so that it wins; with neither a flag nor a colour the
        // field keeps the value copied from this look.
        if (changes.*f.clear) {
            look.*f.field = std::nullopt;
        } else if (const Colour &given = changes.*f.given) {
            look.*f.field = given;
        }
    }
    return look;
}

} // namespace tazu
