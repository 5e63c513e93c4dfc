#pragma once

#include "protocol/j.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

namespace tazu {

class Appearance;
class MediaService;
class MessageContent;
struct ChatMessage;
struct MediaRef;
struct ThemeSpec;
struct Wallpaper;

// The largest wallpaper picture that travels through a chat, either way.
inline constexpr qint64 kMaxSharedPicture = 10'485'760;

// A wallpaper as it goes into a message: without the names of this device's
// store.
[[nodiscard]] Json sharedWallpaperJson(const Wallpaper &wallpaper);
// A theme as it goes into a message: without its id, with its shared wallpaper.
[[nodiscard]] Json sharedThemeJson(const ThemeSpec &theme);
// The theme a message offers, with id "shared" and no stored file of the
// sender's; none when the message holds no readable theme.
[[nodiscard]] std::optional<ThemeSpec> themeFromMessage(const std::optional<MessageContent> &content);
// Whether a received picture is taken: a still picture or GIF of at most
// 10 MiB whose ciphertext is known to fit that size.
[[nodiscard]] bool takesSharedPicture(const MediaRef &media);

// Makes a peer's wallpaper message the chat's own wallpaper, once per message
// and never over a newer one. Failures print one line and change nothing.
QCoro::Task<void> applySharedWallpaper(Appearance &appearance, MediaService &media, ChatMessage message);

// Saves a received theme as a new user theme; its picture, when one came that
// is taken, is stored here first. Gives the new theme, for the caller to choose.
QCoro::Task<ThemeSpec> installSharedTheme(Appearance &appearance, MediaService &media, ChatMessage message);

} // namespace tazu
