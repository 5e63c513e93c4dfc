#pragma once

#include <QImage>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QMovie;

namespace tazu {

class MediaPlayer;
class MediaService;
class MpvLoader;

// A public picture (an avatar, a cover, a group's picture) fetched once per
// media id and drawn to cover its box. Stills and GIFs decode at the given
// width; a video (MP4, WebM) loops silently while it may play. The
// placeholder shows while it loads, when it fails, for a format it cannot
// show and for a GIF over 16 MiB.
class PublicPicture final : public QWidget {
    Q_OBJECT

public:
    static constexpr qint64 kMaxGif = 16 * 1024 * 1024;
    // The outline the picture is cut to, for a box.
    using Shape = std::function<QPainterPath(const QRectF &box)>;

    // Takes `placeholder` as its own child.
    PublicPicture(MediaService &media, MpvLoader &mpv, const QString &mediaId, bool play, QWidget *placeholder,
                  int decodeWidth, QWidget *parent = nullptr);
    ~PublicPicture() override;

    void setShape(Shape shape);
    // Whether a GIF moves.
    void setPlay(bool play);
    [[nodiscard]] bool play() const { return _play; }
    // Something decoded is on show; false while the placeholder shows.
    [[nodiscard]] bool loaded() const { return !_frame.isNull(); }
    // A GIF or a video is moving now.
    [[nodiscard]] bool moving() const;

signals:
    void ready();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _load();
    void _show(const QByteArray &bytes);
    void _playVideo(const QByteArray &bytes);

    MediaService &_media;
    MpvLoader &_mpv;
    QString _id;
    bool _play;
    QWidget *_placeholder;
    int _decodeWidth;
    Shape _shape;
    QImage _frame;
    QByteArray _bytes;
    QMovie *_movie = nullptr;
    std::unique_ptr<MediaPlayer> _video;
};

} // namespace tazu
