/*
 * Paints a sheet of all avatar frames at two sizes and all profile effects, frozen at one
 * `progress`. paintEvent works downwards with a running `y`: each heading returns where its
 * section starts, and the section's rows are placed from there by index. galleryHeight adds up the
 * same steps for the fixed widget size, so a change to the layout must be made in both.
 * showLookGallery puts the sheet in a themed window of its own.
 */
#include "app/ui/profile/gallery/look_gallery.h"

#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/widgets/avatar.h"
#include "app/ui/widgets/pictures/avatar_frame.h"
#include "app/ui/widgets/pictures/avatar_frame_painter.h"
#include "app/ui/widgets/profile/profile_effect.h"
#include "app/ui/widgets/profile/profile_effect_painter.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace tazu {

namespace {

constexpr int kMargin = 16;
constexpr int kHeading = 36;
constexpr int kLabel = 24;
constexpr int kBigCell = 288;
constexpr int kBigRow = 236;
constexpr int kSmallCell = 144;
constexpr int kSmallRow = 112;
constexpr QSize kCard{340, 152};
constexpr int kCardCell = 360;
constexpr int kColumns = 4;
// 2 * 16 + 4 * 360 = 1472.
constexpr int kWidth = 2 * kMargin + kColumns * kCardCell;
// A share of the avatar's size: at 110 the corner radius is 33.
constexpr double kCornerShare = 0.3;
// The cards' own background, as a profile with two background colours has.
constexpr QRgb kCardTop = 0xFF3B4A7A;
constexpr QRgb kCardBottom = 0xFF1B2238;

const QString kFramesBig = QStringLiteral("Рамки аватара, 110 px");
const QString kFramesSmall = QStringLiteral("Рамки аватара, 44 px");
const QString kEffects = QStringLiteral("Эффекты профиля");

int galleryHeight() {
    // Rounds up, so a part-filled row counts: 9 effects would take (9 + 3) / 4 = 3 rows.
    const int effectRows = (int(ProfileEffect::all().size()) + kColumns - 1) / kColumns;
    // The frames get two big rows and one small row whatever their number. Five big cells or ten
    // small ones fit across, so there is room for ten frames.
    return 2 * kMargin + 3 * kHeading + 2 * kBigRow + kSmallRow + effectRows * (kCard.height() + kLabel + 12);
}

} // namespace

LookGallery::LookGallery(bool rounded, double progress, QWidget *parent)
    : QWidget(parent), _rounded(rounded), _progress(progress) {
    setFixedSize(sizeHint());
}

QSize LookGallery::sizeHint() const {
    return {kWidth, galleryHeight()};
}

void LookGallery::paintEvent(QPaintEvent *) {
    const AppTheme &theme = ThemeManager::of(this);
    const QColor text = QColor::fromRgba(theme.scheme.onSurface);
    const QColor primary = QColor::fromRgba(theme.scheme.primary);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.fillRect(rect(), QColor::fromRgba(theme.scheme.surface));
    const QFont headingFont = kit::font(18, QFont::Medium);
    const QFont labelFont = kit::font(14);

    const auto heading = [&](int y, const QString &title) {
        painter.setFont(headingFont);
        painter.setPen(text);
        painter.drawText(QRectF(kMargin, y, kWidth - 2 * kMargin, kHeading), Qt::AlignLeft | Qt::AlignVCenter, title);
        return y + kHeading;
    };
    const auto label = [&](const QRectF &box, const QString &title) {
        painter.setFont(labelFont);
        painter.setPen(text);
        painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, title);
    };
    const auto framed = [&](AvatarFrame frame, double size, QPointF centre) {
        const QRectF avatar(centre.x() - size / 2, centre.y() - size / 2, size, size);
        const auto [top, bottom] = Avatar::gradientOf(frame.index());
        QLinearGradient fill(avatar.topLeft(), avatar.bottomLeft());
        fill.setColorAt(0, QColor::fromRgba(top));
        fill.setColorAt(1, QColor::fromRgba(bottom));
        QPainterPath shape;
        if (_rounded) {
            shape.addRoundedRect(avatar, kCornerShare * size, kCornerShare * size);
        } else {
            shape.addEllipse(avatar);
        }
        painter.fillPath(shape, fill);
        painter.save();
        // Moves the origin from the avatar's corner by the frame's insets, which are shares of
        // `size`, so that the frame's canvas lines up with the avatar. The restore below undoes
        // it, as the next cell is placed in widget coordinates.
        painter.translate(avatar.left() - frame.sideInset() * size, avatar.top() - frame.top() * size);
        AvatarFramePainter(frame, _progress, primary, _rounded)
            .paint(painter, AvatarFramePainter::canvasFor(frame, size));
        painter.restore();
    };

    int y = heading(kMargin, kFramesBig);
    // Whole cells only: 1472 / 288 gives 5.
    const int bigColumns = kWidth / kBigCell;
    for (const AvatarFrame frame : AvatarFrame::all()) {
        // Index 7 would go to column 2 of row 1, with its left edge at 16 + 2 * 288 = 592.
        const int column = frame.index() % bigColumns;
        const int row = frame.index() / bigColumns;
        const double left = kMargin + column * kBigCell;
        const double top = y + row * kBigRow;
        // The avatar spans 35 to 145 of the row's 236, which leaves the frame room above the label
        // at 204.
        framed(frame, 110, {left + kBigCell / 2.0, top + 90});
        label(QRectF(left, top + kBigRow - kLabel - 8, kBigCell, kLabel), frame.label());
    }
    y = heading(y + 2 * kBigRow, kFramesSmall);
    for (const AvatarFrame frame : AvatarFrame::all()) {
        // A single row, with no wrapping.
        const double left = kMargin + frame.index() * kSmallCell;
        framed(frame, 44, {left + kSmallCell / 2.0, y + 44.0});
        label(QRectF(left, y + kSmallRow - kLabel - 4, kSmallCell, kLabel), frame.label());
    }
    y = heading(y + kSmallRow, kEffects);
    for (const ProfileEffect effect : ProfileEffect::all()) {
        const double left = kMargin + (effect.index() % kColumns) * kCardCell;
        // Each row takes 152 + 24 + 12 = 188, the step galleryHeight counts. Index 5 would go to
        // column 1, one step down.
        const double top = y + (effect.index() / kColumns) * (kCard.height() + kLabel + 12);
        const QRectF card(QPointF(left, top), kCard);
        QLinearGradient fill(card.topLeft(), card.bottomRight());
        fill.setColorAt(0, QColor::fromRgba(kCardTop));
        fill.setColorAt(1, QColor::fromRgba(kCardBottom));
        QPainterPath shape;
        shape.addRoundedRect(card, 16, 16);
        painter.save();
        painter.fillPath(shape, fill);
        // Keeps the effect inside the rounded card. Set before the translate, because `shape` is
        // in widget coordinates; the restore lifts it again, or the label below the card would be
        // cut off.
        painter.setClipPath(shape);
        painter.translate(card.topLeft());
        // The origin is now the card's corner, so the effect needs only the size.
        ProfileEffectPainter(effect, _progress, 1).paint(painter, card.size());
        painter.restore();
        label(QRectF(left, card.bottom() + 4, kCard.width(), kLabel), effect.label());
    }
}

std::unique_ptr<QWidget> showLookGallery(ThemeManager &theme, bool rounded, double progress) {
    auto root = std::make_unique<QWidget>();
    // Attached before the gallery is made and shown, as painting takes its colours from the theme.
    theme.attach(*root);
    // Owned by `root`, so the caller keeps or drops both through the returned pointer.
    auto *gallery = new LookGallery(rounded, progress, root.get());
    root->resize(gallery->size());
    root->show();
    // Handles the events that showing the window has queued before the caller gets it.
    QApplication::processEvents();
    return root;
}

} // namespace tazu
