#pragma once

#include "app/data/media_ref.h"

#include <QCoroTask>
#include <QImage>
#include <QWidget>

namespace tazu {

class Providers;

// One sticker picture in a size × size box: a faint square while its bytes
// come, the broken-image icon when they do not come or do not decode, else
// the picture fitted inside the box without cropping. Bytes are fetched
// once per media id; the picture is decoded at the box's device pixels.
class StickerImage final : public QWidget {
    Q_OBJECT

public:
    enum class State { loading, shown, broken };

    StickerImage(Providers &providers, const MediaRef &media, double size, QWidget *parent = nullptr);

    // Another media id fetches anew; the same id keeps what it has. The
    // previous picture stays on screen while the new one decodes.
    void setMedia(const MediaRef &media);
    [[nodiscard]] const MediaRef &media() const { return _media; }
    [[nodiscard]] State state() const { return _state; }
    // The decoded picture, null until one is shown.
    [[nodiscard]] const QImage &picture() const { return _picture; }

    [[nodiscard]] QSize sizeHint() const override;

signals:
    // The state changed.
    void changed();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<void> _load(MediaRef media, int bound, quint64 generation);
    void _start();

    Providers &_providers;
    MediaRef _media;
    double _size;
    State _state = State::loading;
    QImage _picture;
    // Raised by each new fetch, so an earlier one that ends late is dropped.
    quint64 _generation = 0;
};

} // namespace tazu
