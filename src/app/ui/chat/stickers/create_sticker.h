#pragma once

#include "app/state/sticker.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace tazu {

class Providers;

// Asks the user for one picture file: its path, or none when cancelled.
using StickerPicker = std::function<QCoro::Task<std::optional<QString>>(QWidget &parent)>;

// The desktop's file dialog titled "Картинка для стикера", images only.
[[nodiscard]] StickerPicker desktopStickerPicker();

// A picture file through the sticker editor into a new sticker, first in
// the collection. The file is read off the event loop (regular files only)
// and decoded before the editor opens. None when the user cancels (without a
// word) or it fails (the reason shows in a snack bar over `context`'s window).
QCoro::Task<std::optional<Sticker>> createSticker(QWidget &context, Providers &providers, StickerPicker picker);

} // namespace tazu
