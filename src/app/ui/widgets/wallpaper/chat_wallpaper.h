#pragma once

#include <QWidget>

#include <optional>

namespace tazu {

class LookSources;
class WallpaperView;

// A chat's own wallpaper filling its area; without one (or without a chat)
// the wallpaper of the theme on screen, following the appearance and the
// application's light or dark mode.
class ChatWallpaper final : public QWidget {
    Q_OBJECT

public:
    ChatWallpaper(LookSources &sources, std::optional<qint64> chatId = std::nullopt, QWidget *parent = nullptr);

    [[nodiscard]] WallpaperView &view() const { return *_view; }

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _follow();

    LookSources &_sources;
    std::optional<qint64> _chatId;
    WallpaperView *_view;
};

} // namespace tazu
