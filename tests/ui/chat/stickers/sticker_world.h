#pragma once

#include "app/state/chats/chats_world.h"
#include "ui/root/root_fixture.h"

#include "app/ui/chat/stickers/create_sticker.h"

#include <QImage>

namespace tazu::test {

// A flat opaque picture of `size` in `colour`, encoded in `format`.
[[nodiscard]] QByteArray pictureBytes(QSize size, QRgb colour, const char *format = "PNG");
// A picker that answers `path`, or none, without a dialog.
[[nodiscard]] StickerPicker pickerOf(std::optional<QString> path);
// The texts a widget draws now, joined by blanks.
[[nodiscard]] QString drawnText(QWidget &widget);
// The text of the snack bar over the window, or "" when none shows.
[[nodiscard]] QString snackOver(QWidget &place);

} // namespace tazu::test
