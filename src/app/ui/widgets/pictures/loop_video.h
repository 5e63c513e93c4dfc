#pragma once

#include "app/ui/widgets/video_view.h"

#include <QByteArray>
#include <QPainterPath>
#include <QString>
#include <QWidget>

#include <memory>

namespace tazu {

class MediaPlayer;
class MpvLoader;

// A public video picture: muted, looping, without controls, on nothing and
// never keeping the screen awake. On any failure it prints why and stays
// empty for good, so that the owner's placeholder shows. The player lives
// exactly as long as the view.
class LoopVideo final : public QWidget {
    Q_OBJECT

public:
    LoopVideo(MpvLoader &mpv, QByteArray bytes, QString mime, VideoView::Fit fit, QWidget *parent = nullptr);
    ~LoopVideo() override;

    // Cut to an outline (an avatar's circle); empty for none.
    void setShape(const QPainterPath &shape);
    [[nodiscard]] bool failed() const { return _failed; }
    // A frame is on show.
    [[nodiscard]] bool shown() const { return _shown; }
    [[nodiscard]] bool playing() const;
    [[nodiscard]] const QString &mime() const { return _mime; }

signals:
    void firstFrame();
    void failedForGood();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _fail(const QString &why);

    QString _mime;
    std::unique_ptr<MediaPlayer> _player;
    VideoView *_view = nullptr;
    QPainterPath _shape;
    bool _failed = false;
    bool _shown = false;
};

} // namespace tazu
