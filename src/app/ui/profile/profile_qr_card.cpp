/*
 * Draws a card of fixed size, on the screen or into an image. paintEvent paints the gradient, the
 * name, the username and the white box; the avatar and the QR code are child widgets that _place
 * sets over them. The colours come from the profile's background or the theme and are refreshed by
 * _follow before each use. sizeHint, _place and paintEvent rely on the same constants and font
 * heights, so a change to one has to be matched in the others.
 */
#include "app/ui/profile/profile_qr_card.h"

#include "app/look/argb.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/nav/providers.h"
#include "app/ui/widgets/avatar.h"
#include "app/ui/widgets/profile_palette.h"
#include "app/ui/widgets/qr_code.h"
#include "app/ui/widgets/styled_name.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tazu {

namespace {

constexpr int kPadH = 20;
constexpr int kPadV = 22;
constexpr double kRadius = 26;
constexpr double kCardAvatar = 72;
constexpr int kAvatarGap = 12;
constexpr int kCardNamePx = 20;
constexpr int kCardUsernamePx = 14;
constexpr double kUsernameOpacity = 0.75;
constexpr int kCodeGap = 16;
constexpr double kBoxRadius = 18;
constexpr int kBoxPad = 12;
constexpr int kCodeSide = 220;
constexpr int kCodeMargin = 10;

// Without colours the theme's primary colour, and the last colour of a
// gradient darkened towards black by these shares.
constexpr double kNoColourShade = 0.40;
constexpr double kOneColourShade = 0.35;
// Dark text on a first colour brighter than this, else white.
constexpr double kBrightCard = 0.55;
constexpr QRgb kDarkText = 0xFF1C1C1E;
// The code is darkened until its luminance is at most this, in lightness steps.
constexpr double kCodeLuminance = 0.12;
constexpr double kCodeStep = 0.05;

QFont nameFont() {
    return kit::font(kCardNamePx, QFont::DemiBold);
}

QFont usernameFont() {
    return kit::font(kCardUsernamePx);
}

// Keeps hue and saturation and lowers the lightness by 0.05 a step, from 0.50 to 0.45 and so on,
// until the luminance is low enough. A colour that is dark enough already comes back unchanged.
// The clamp at 0 ends the loop in every case.
QColor darkened(QRgb colour) {
    const argb::Hsl hsl = argb::Hsl::of(colour);
    double lightness = hsl.lightness;
    QRgb current = colour;
    while (argb::luminance(current) > kCodeLuminance && lightness > 0) {
        lightness = std::max(0.0, lightness - kCodeStep);
        current = hsl.at(lightness, hsl.saturation);
    }
    return QColor::fromRgba(current);
}

} // namespace

ProfileQrCard::Colours ProfileQrCard::coloursOf(const QList<quint32> &background, QRgb primary) {
    Colours colours;
    if (background.isEmpty()) {
        colours.first = QColor::fromRgba(primary);
        colours.last = QColor::fromRgba(argb::lerp(primary, argb::kBlack, kNoColourShade));
    } else if (background.size() == 1) {
        colours.first = ProfilePalette::color(background[0]);
        // The gradient ends in the same colour, 35% of the way to black: a channel of 200 ends at
        // about 130.
        colours.last = QColor::fromRgba(argb::lerp(colours.first.rgba(), argb::kBlack, kOneColourShade));
    } else {
        // Colours after the second are ignored.
        colours.first = ProfilePalette::color(background[0]);
        colours.last = ProfilePalette::color(background[1]);
    }
    // Only the gradient's first colour decides between dark and white text.
    colours.text =
        QColor::fromRgba(argb::luminance(colours.first.rgba()) > kBrightCard ? kDarkText : argb::kWhite);
    // Starts from the gradient's end, which is already shaded when the profile has one colour or
    // none.
    colours.code = darkened(colours.last.rgba());
    return colours;
}

// The code is created inside the box, so _box has to stay declared before _code in the class:
// members are initialised in that order.
ProfileQrCard::ProfileQrCard(Providers &providers, UserPublic user, QString link, QWidget *parent)
    : QWidget(parent), _providers(providers), _user(std::move(user)), _link(std::move(link)),
      _box(new QWidget(this)), _code(new QrCode(_box)) {
    Avatar::Fields face;
    face.userId = _user.id;
    face.name = _user.displayName;
    face.size = kCardAvatar;
    face.alwaysPlay = true;
    face.style = _user.style;
    face.avatar = _user.avatar;
    face.avatarAnim = _user.avatarAnim;
    _avatar = new Avatar(_providers, std::move(face), this);
    // The box only holds the code. Its white ground is painted by the card underneath, so it must
    // not fill its own background.
    _box->setAttribute(Qt::WA_TranslucentBackground);
    _code->setSide(kCodeSide);
    _code->setMargin(kCodeMargin);
    _code->setText(_link);
    _place();
}

QSize ProfileQrCard::sizeHint() const {
    // Apart from the two text lines the height is fixed: 106 down to the name, 16 of gap, 244 for
    // the box and 22 below it, 388 in all. The sum is rounded up so that nothing is cut.
    const double height = _nameTop() + QFontMetrics(nameFont()).height() + QFontMetrics(usernameFont()).height() +
                          kCodeGap + kCodeSide + 2 * kBoxPad + kPadV;
    return {kWidth, static_cast<int>(std::ceil(height))};
}

double ProfileQrCard::_nameTop() const {
    return kPadV + kCardAvatar + kAvatarGap;
}

void ProfileQrCard::_follow() {
    // A card without colours takes the theme's primary colour, which can change under it.
    const QList<quint32> background = _user.style ? _user.style->colors : QList<quint32>{};
    _colours = coloursOf(background, ThemeManager::of(this).scheme.primary);
    // Set only on a real change: this runs during painting, and a setter that asks for a repaint
    // each time would keep the card painting for ever.
    if (_code->colour() != _colours.code) {
        _code->setColour(_colours.code);
    }
}

void ProfileQrCard::_place() {
    // Comes first because the box is placed upwards from the bottom by height(). Across, the box
    // starts at (300 - 244) / 2 = 28 and the avatar at (300 - 72) / 2 = 114.
    setFixedSize(sizeHint());
    _avatar->move((kWidth - static_cast<int>(kCardAvatar)) / 2, kPadV);
    const int boxSide = kCodeSide + 2 * kBoxPad;
    const int boxTop = height() - kPadV - boxSide;
    _box->setGeometry((kWidth - boxSide) / 2, boxTop, boxSide, boxSide);
    _code->setGeometry(kBoxPad, kBoxPad, kCodeSide, kCodeSide);
}

QImage ProfileQrCard::render(double pixelRatio) {
    // The code's colour has to be right before the children are drawn, even if the card was never
    // on the screen.
    _follow();
    // At a ratio of 3 the image is 900 px wide, while the ratio set on it keeps the painting in
    // the card's own 300 px coordinates.
    QImage image(size() * pixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixelRatio);
    image.fill(Qt::transparent);
    // Drawn with the children, for the avatar and the code, but without the window background,
    // which would fill the transparent corners.
    QWidget::render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

const ProfileQrCard::Colours &ProfileQrCard::colours() {
    _follow();
    return _colours;
}

void ProfileQrCard::paintEvent(QPaintEvent *) {
    _follow();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    QLinearGradient gradient(QPointF(0, 0), QPointF(width(), height()));
    gradient.setColorAt(0, _colours.first);
    gradient.setColorAt(1, _colours.last);
    painter.fillPath(card, gradient);

    const double room = kWidth - 2 * kPadH;
    double top = _nameTop();
    // Converts the style's name colours to the 64-bit list used here; a user without a style gets
    // an empty one.
    const QList<qint64> nameColours(_user.style ? QList<qint64>(_user.style->name.begin(), _user.style->name.end())
                                                : QList<qint64>{});
    const StyledName name(_user.displayName, nameColours, StyledName::Style{nameFont(), _colours.text},
                          _colours.first, 1, Qt::AlignHCenter);
    const double nameHeight = QFontMetrics(nameFont()).height();
    name.paint(painter, QRectF(kPadH, top, room, nameHeight));
    // The same font height as in sizeHint, so the username line ends 16 px above the box.
    top += nameHeight;

    const QFontMetrics usernameMetrics(usernameFont());
    QColor usernameColour = _colours.text;
    usernameColour.setAlphaF(kUsernameOpacity);
    painter.setFont(usernameFont());
    painter.setPen(usernameColour);
    const QString username = QLatin1Char('@') + _user.username;
    // The line is 300 - 2 * 20 = 260 px wide; a longer username is cut with an ellipsis at its
    // end.
    painter.drawText(QRectF(kPadH, top, room, usernameMetrics.height()), Qt::AlignCenter,
                     usernameMetrics.elidedText(username, Qt::ElideRight, static_cast<int>(room)));

    QPainterPath box;
    // Children are painted after their parent, so the code lands on top of this white ground.
    box.addRoundedRect(QRectF(_box->geometry()), kBoxRadius, kBoxRadius);
    painter.fillPath(box, Qt::white);
}

} // namespace tazu
