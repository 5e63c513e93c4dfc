#pragma once

#include "app/ui/chat/viewers/photo_wallpaper_action.h"
#include "app/ui/widgets/save_bytes.h"

#include <QByteArray>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <optional>

namespace tazu {

class Providers;
class ViewerButton;
class ZoomPanView;

// One picture of a message over the whole window, on black, with zoom and
// pan up to ×6. It saves the picture and, for a picture of a real chat,
// makes it the chat's wallpaper. A tap on the black beside the picture
// closes it; so do its back button and Escape.
class PhotoViewerPage final : public QWidget {
    Q_OBJECT

public:
    static constexpr double kMaxScale = 6;
    // A press that moved further is a drag, not a tap.
    static constexpr double kTapSlop = 18;
    // A release this close outside the picture still counts as on it.
    static constexpr double kEdgeGrace = 2;

    // `mediaId` is empty while the picture's message is still being sent.
    PhotoViewerPage(Providers &providers, QString mediaId, QByteArray bytes, QString name,
                    std::optional<PhotoWallpaperAction> wallpaper, SavePicker picker = desktopSavePicker(),
                    QWidget *parent = nullptr);

    [[nodiscard]] ZoomPanView &picture() const { return *_picture; }
    [[nodiscard]] ViewerButton &saveAction() const { return *_save; }
    // None unless the page was given a wallpaper action.
    [[nodiscard]] ViewerButton *wallpaperAction() const { return _wallpaperButton; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void _close();

    Providers &_providers;
    QString _mediaId;
    QByteArray _bytes;
    QString _name;
    std::optional<PhotoWallpaperAction> _wallpaper;
    SavePicker _picker;
    ZoomPanView *_picture;
    ViewerButton *_save;
    ViewerButton *_wallpaperButton = nullptr;
    std::optional<QPointF> _pressAt;
    bool _moved = false;
};

} // namespace tazu
