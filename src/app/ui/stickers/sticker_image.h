#pragma once

#include <QWidget>

namespace tazu {

class Providers;
struct MediaRef;

// A sticker's picture in a size × size box.
class StickerImage : public QWidget {
public:
    StickerImage(Providers &providers, const MediaRef &media, double size, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace tazu
