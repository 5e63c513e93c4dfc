#pragma once

#include <QWidget>

#include <optional>

namespace tazu {

// A chat's wallpaper filling its area; without a chat, the theme's. For now
// a still fill of the theme's background colours.
class ChatWallpaper final : public QWidget {
    Q_OBJECT

public:
    explicit ChatWallpaper(std::optional<qint64> chatId = std::nullopt, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<qint64> _chatId;
};

} // namespace tazu
