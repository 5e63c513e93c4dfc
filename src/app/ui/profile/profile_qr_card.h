#pragma once

#include "protocol/user_public.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QWidget>

namespace tazu {

class Providers;
class QrCode;

// The card of the profile QR page: the user's picture, name and username
// over a gradient in the profile's colours, and the QR code of the link in
// a white box, in a colour dark enough to be read on white.
class ProfileQrCard final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 300;

    struct Colours {
        // The gradient, top left to bottom right.
        QColor first;
        QColor last;
        QColor text;
        QColor code;
    };

    // The colours for a profile's background colours (0xRRGGBB) on a theme
    // whose primary colour is `primary`.
    [[nodiscard]] static Colours coloursOf(const QList<quint32> &background, QRgb primary);

    ProfileQrCard(Providers &providers, UserPublic user, QString link, QWidget *parent = nullptr);

    // The colours as the card's theme gives them now.
    [[nodiscard]] const Colours &colours();
    [[nodiscard]] const QrCode &code() const { return *_code; }
    // The card drawn at `pixelRatio` times its size, its corners transparent.
    [[nodiscard]] QImage render(double pixelRatio);

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _follow();
    void _place();
    [[nodiscard]] double _nameTop() const;

    Providers &_providers;
    UserPublic _user;
    QString _link;
    Colours _colours;
    QWidget *_avatar;
    QWidget *_box;
    QrCode *_code;
};

} // namespace tazu
