/*
 * Reads, writes, copies and hashes a chat wallpaper. Reading brings numbers into their ranges and
 * the colour list to between one and four entries, so a wallpaper from JSON can be used without
 * further checks of these. Writing leaves out the presentation fields that have their default
 * value, and reading fills the same defaults in again, so the defaults on both sides must agree.
 */
#include "app/look/wallpaper.h"

#include "app/look/colour_json.h"
#include "util/error.h"

#include <QHashFunctions>

#include <algorithm>

namespace tazu {

namespace {

constexpr double kMaxDim = 0.8;
constexpr double kBlurWhenTrue = 0.5;
constexpr double kDefaultTileSize = 180;
constexpr double kMinTileSize = 60;
constexpr double kMaxTileSize = 420;
constexpr double kMaxZoom = 3;

// Colours past the fourth are dropped but still checked: five good ones give the first four, while
// a malformed fifth throws. A missing or empty list becomes one kEmptyFill, so the result is never
// empty.
QList<QRgb> readColors(const J &j) {
    const Json *value = jsonField(j.map(), "colors");
    QList<QRgb> colors;
    if (value) {
        if (!value->is_array()) {
            throw FormatError(QStringLiteral("поле %1: ожидался список").arg(j.keyPath("colors")));
        }
        qsizetype index = 0;
        for (const Json &element : *value) {
            const auto colour = colourOf(element);
            if (!colour) {
                throw FormatError(QStringLiteral("поле %1[%2]: ожидался цвет").arg(j.keyPath("colors")).arg(index));
            }
            if (colors.size() < Wallpaper::kMaxColors) {
                colors.append(*colour);
            }
            ++index;
        }
    }
    if (colors.isEmpty()) {
        colors.append(Wallpaper::kEmptyFill);
    }
    return colors;
}

// Takes a switch or a strength: true gives 0.5, 1.7 gives 1.0, and a value of another type gives 0
// instead of an error.
double readBlur(const J &j) {
    const Json *value = jsonField(j.map(), "blur");
    if (value && value->is_boolean()) {
        return value->get<bool>() ? kBlurWhenTrue : 0.0;
    }
    if (value && value->is_number()) {
        return std::clamp(value->get<double>(), 0.0, 1.0);
    }
    return 0.0;
}

// The fallback stands in for a missing number before the range is applied: for "tileW" a missing
// value gives 180, 500 gives 420 and 10 gives 60.
double clamped(const J &j, std::string_view key, double fallback, double low, double high) {
    return std::clamp(realOrNull(j, key).value_or(fallback), low, high);
}

} // namespace

Wallpaper Wallpaper::fromJson(const J &j) {
    Wallpaper w;
    w.colors = readColors(j);
    w.animated = isTrue(j, "animated");
    w.file = j.strOrNull("file");
    w.mime = j.strOrNull("mime");
    w.dim = clamped(j, "dim", 0, 0, kMaxDim);
    w.blur = readBlur(j);
    w.tile = isTrue(j, "tile");
    w.tileSize = clamped(j, "tileW", kDefaultTileSize, kMinTileSize, kMaxTileSize);
    w.focusX = clamped(j, "fx", 0, -1, 1);
    w.focusY = clamped(j, "fy", 0, -1, 1);
    w.zoom = clamped(j, "zoom", 1, 1, kMaxZoom);
    return w;
}

Json Wallpaper::toJson() const {
    Json out = Json::object();
    Json list = Json::array();
    for (const QRgb colour : colors) {
        list.push_back(colour);
    }
    out["colors"] = std::move(list);
    if (animated) {
        out["animated"] = true;
    }
    if (file) {
        out["file"] = jsonKey(*file);
    }
    if (mime) {
        out["mime"] = jsonKey(*mime);
    }
    if (dim > 0) {
        out["dim"] = dim;
    }
    if (blur > 0) {
        out["blur"] = blur;
    }
    if (tile) {
        out["tile"] = true;
        // The size is written only for a tiled wallpaper. With tiling off, a size of 300 is left
        // out and reads back as 180.
        if (tileSize != kDefaultTileSize) {
            out["tileW"] = tileSize;
        }
    }
    if (focusX != 0) {
        out["fx"] = focusX;
    }
    if (focusY != 0) {
        out["fy"] = focusY;
    }
    if (zoom != 1) {
        out["zoom"] = zoom;
    }
    return out;
}

Wallpaper Wallpaper::copyWith(const Changes &changes) const {
    Wallpaper w = *this;
    w.animated = changes.animated.value_or(animated);
    w.blur = changes.blur.value_or(blur);
    w.dim = changes.dim.value_or(dim);
    w.focusX = changes.focusX.value_or(focusX);
    w.focusY = changes.focusY.value_or(focusY);
    w.tile = changes.tile.value_or(tile);
    w.tileSize = changes.tileSize.value_or(tileSize);
    w.zoom = changes.zoom.value_or(zoom);
    return w;
}

// Without a MIME type the answer is false, even when there is a file.
bool Wallpaper::isVideo() const {
    return mime && mime->startsWith(QLatin1String("video/"));
}

// Covers the same fields as the defaulted equality. Presence is hashed beside the value because a
// missing file and an empty file name compare unequal, though value_or turns both into an empty
// string.
size_t qHash(const Wallpaper &w, size_t seed) {
    return qHashMulti(seed, w.file.has_value(), w.file.value_or(QString()), w.colors, w.animated, w.mime.has_value(),
                      w.mime.value_or(QString()), w.dim, w.blur, w.tile, w.tileSize, w.focusX, w.focusY, w.zoom);
}

} // namespace tazu
