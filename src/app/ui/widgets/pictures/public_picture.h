#pragma once

#include "app/ui/widgets/pictures/picture_kind.h"

#include <QByteArray>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace tazu {

class LoopVideo;
class MediaService;
class MpvLoader;

// A public picture (an avatar, a cover, a group's picture) by media id:
// fetched once per id through the media service's memory cache; a still
// decoded off the event loop at the asked width, within the decoder's
// default memory limit; a GIF moving in its own child; a video looping
// muted while it may play. The placeholder shows while it loads, for a
// video that may not play, and for good when anything fails: bytes of no
// known kind, a GIF or video over 16 MiB, a decode or playback error.
// Under reduced motion a GIF stands still and a video shows its placeholder.
class PublicPicture final : public QWidget {
    Q_OBJECT

public:
    enum class Fit { cover, contain };

    static constexpr qint64 kMaxGif = kMaxMotionBytes;
    // The outline the picture is cut to, for a box.
    using Shape = std::function<QPainterPath(const QRectF &box)>;

    // Takes `placeholder` as its own child. A decode width of 0 or less
    // decodes at the picture's own size.
    PublicPicture(MediaService &media, MpvLoader &mpv, const QString &mediaId, bool play, QWidget *placeholder,
                  int decodeWidth, QWidget *parent = nullptr);
    ~PublicPicture() override;

    [[nodiscard]] const QString &mediaId() const { return _id; }
    void setFit(Fit fit);
    void setShape(Shape shape);
    // Whether a GIF moves and a video plays (without play a video is its placeholder).
    void setPlay(bool play);
    [[nodiscard]] bool play() const { return _play; }
    // Something is on show; false while the placeholder shows.
    [[nodiscard]] bool loaded() const;
    // A GIF or a video is moving now.
    [[nodiscard]] bool moving() const;
    // The size a still or a GIF's frames were decoded at; invalid for a video.
    [[nodiscard]] QSize decodedSize() const;

signals:
    // Something came on show.
    void ready();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    class Held;

    void _load();
    void _take(const QByteArray &bytes);
    void _present();
    // Plays, and motion is allowed.
    [[nodiscard]] bool _moves() const;
    void _follow();

    MediaService &_media;
    MpvLoader &_mpv;
    QString _id;
    bool _play;
    QWidget *_placeholder;
    int _decodeWidth;
    Fit _fit = Fit::cover;
    Shape _shape;
    QByteArray _bytes;
    std::optional<PictureKind> _kind;
    QPointer<Held> _held;
    QPointer<LoopVideo> _video;
};

} // namespace tazu
