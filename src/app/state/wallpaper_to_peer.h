#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace tazu {

class Appearance;
class ChatsModel;
struct Wallpaper;

// Sends the wallpaper a chat got on this device to its peer and records
// the message, so that it is never applied back here. `say` shows a failure.
QCoro::Task<void> sendWallpaperToPeer(ChatsModel &chats, Appearance &appearance, std::function<void(QString)> say,
                                      qint64 chatId, Wallpaper wallpaper, std::optional<QByteArray> bytes);

} // namespace tazu
