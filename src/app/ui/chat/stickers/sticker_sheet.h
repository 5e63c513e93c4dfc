#pragma once

#include "app/data/media_ref.h"

#include <QCoroTask>

class QWidget;

namespace tazu {

class Providers;

// The sheet of a received sticker: the picture large and either the way to
// add it to the user's stickers or the note that it is there already.
// Completes when the sheet closes.
QCoro::Task<void> showStickerSheet(QWidget &context, Providers &providers, MediaRef media);

} // namespace tazu
