#pragma once

#include "app/data/media_ref.h"
#include "app/ui/chat/attachments/attachment_pieces.h"
#include "app/ui/widgets/bubble/corners.h"

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QWidget>

#include <memory>
#include <optional>

class QBuffer;
class QMovie;

namespace tazu {

class Providers;
struct ChatMessage;

// A photo or GIF in a message: the blurred thumbnail until the picture is
// known, then the picture covering the box. Photos up to 10 MiB load by
// themselves, larger ones on a tap; a tap on a shown picture opens the
// photo viewer.
class PhotoAttachment final : public QWidget {
    Q_OBJECT

public:
    static constexpr qint64 kAutoLoadBytes = 10'485'760;

    PhotoAttachment(Providers &providers, const ChatMessage &message, const MediaRef &ref,
                    std::optional<Corners> radius, QWidget *parent = nullptr);
    ~PhotoAttachment() override;

    [[nodiscard]] bool hasPicture() const { return _bytes.has_value(); }
    [[nodiscard]] bool failed() const { return _failed; }
    [[nodiscard]] ProgressRing &ring() const { return *_ring; }
    [[nodiscard]] bool animated() const { return _movie != nullptr; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _pick();
    QCoro::Task<void> _load();
    void _open();
    // Keeps the picture's bytes; a GIF starts at once, a still waits for its box.
    void _take(QByteArray bytes);
    // Decodes the still again when the box needs more pixels than the one
    // shown has: at once for a frame about to be drawn, else off the event loop.
    void _fit(bool now);
    QCoro::Task<void> _decode(QByteArray bytes, int bound);
    void _showOverlay();
    [[nodiscard]] int _bound() const;

    Providers &_providers;
    MediaRef _ref;
    qint64 _chatId;
    std::optional<double> _uploading;
    Corners _corners;
    ThumbBackground _thumb;
    std::optional<QByteArray> _bytes;
    QImage _image;
    // The bound the shown or coming still is decoded for; the largest int
    // once the decoder gave the whole picture.
    int _decodedFor = 0;
    std::unique_ptr<QBuffer> _gifData;
    std::unique_ptr<QMovie> _movie;
    bool _failed = false;
    bool _loading = false;
    ProgressRing *_ring;
};

} // namespace tazu
