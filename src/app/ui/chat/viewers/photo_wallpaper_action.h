#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace tazu {

// Makes a viewed picture the start of a chat's wallpaper: run from the
// photo viewer with the viewer's own widget, it stores the picture, closes
// the viewer through `closeViewer` and opens the chat's wallpaper page.
// Failures show "Фон не получился: <error>"; the viewer stays open when
// nothing was stored.
using PhotoWallpaperAction = std::function<QCoro::Task<void>(QWidget &viewer, std::function<void()> closeViewer)>;

// The action for a picture of chat `chatId`; none outside the home shell's
// window, for no real chat, and for anything but a picture.
[[nodiscard]] std::optional<PhotoWallpaperAction> photoWallpaperAction(QWidget &context, QByteArray bytes,
                                                                       qint64 chatId, QString mime);

} // namespace tazu
