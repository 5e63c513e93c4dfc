#pragma once

#include "app/data/media_ref.h"
#include "app/ui/widgets/save_bytes.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;

namespace tazu {

class MediaPlayer;
class ProgressRing;
class Providers;
class RouteStack;
class VideoView;
class ViewerBar;
class ViewerButton;

// One video of a message over the whole window, on black, with sound and
// the standard controls. It loads the video itself unless given the local
// bytes of a message still being sent, showing the download meanwhile.
// Escape closes it even while the controls hold the focus. Its player goes
// with the page.
class VideoViewerPage final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kRing = 60;
    // The swipe distance the wrapper is given.
    static constexpr double kSwipeValue = 80;

    // `routes` is the stack the page is pushed on; Escape closes its top.
    VideoViewerPage(Providers &providers, RouteStack &routes, MediaRef ref, std::optional<QByteArray> local,
                    SavePicker picker = desktopSavePicker(), QWidget *parent = nullptr);
    ~VideoViewerPage() override;

    [[nodiscard]] MediaPlayer *player() const { return _player.get(); }
    [[nodiscard]] VideoView *video() const { return _video; }
    [[nodiscard]] ProgressRing *ring() const { return _ring; }
    // The text shown in place of the video, if any.
    [[nodiscard]] std::optional<QString> error() const { return _error; }
    // None until the bytes are in memory.
    [[nodiscard]] ViewerButton *saveAction() const { return _save; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<void> _start();
    void _fail(const QString &text);
    void _close();

    Providers &_providers;
    MediaRef _ref;
    std::optional<QByteArray> _local;
    SavePicker _picker;
    std::unique_ptr<MediaPlayer> _player;
    std::optional<QByteArray> _bytes;
    std::optional<QString> _error;
    ViewerBar *_bar;
    QWidget *_content;
    ProgressRing *_ring = nullptr;
    VideoView *_video = nullptr;
    QLabel *_errorLabel = nullptr;
    ViewerButton *_save = nullptr;
};

} // namespace tazu
