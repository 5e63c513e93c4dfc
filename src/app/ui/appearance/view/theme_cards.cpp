/*
 * Paints the cards of a theme strip: one kind shows a theme's preview with its name, the other a
 * plus sign for making a new theme. Both share the same size constants and the same caption
 * painter, so they line up side by side. A theme card lays its preview and badges over itself as
 * child widgets and paints only the frame and name. Taps on the preview and the check pass through
 * to the card, while the edit badge takes its own.
 */
#include "app/ui/appearance/view/theme_cards.h"

#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/widgets/theme_preview.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tazu {

namespace {

constexpr int kCardWidth = 96;
constexpr int kCardPreviewHeight = 104;
constexpr double kFrame = 2.5;
// The preview's 104 px plus the 2.5 px frame above and below. It is a plain number, so it has to
// be changed along with either of them.
constexpr int kFramed = 109;
constexpr int kCardNameGap = 6;
constexpr int kNamePx = 13;
constexpr int kNameHeight = 18;
constexpr int kBadge = 22;
constexpr int kBadgeGlyph = 13;
constexpr int kBadgeInset = 6;
constexpr double kCardRadius = 14;
constexpr int kPlus = 32;

// The caption's box starts at y = 109 + 6 = 115 and spans the card's width; a longer name is cut
// with an ellipsis, measured in the same font that draws it.
void paintName(QPainter &painter, const QWidget &card, const QString &name, bool bold, QRgb colour) {
    const QFont font = kit::font(kNamePx, bold ? QFont::DemiBold : QFont::Normal);
    painter.setFont(font);
    painter.setPen(kit::colour(colour));
    const QRectF box(0, kFramed + kCardNameGap, card.width(), kNameHeight);
    painter.drawText(box, Qt::AlignHCenter | Qt::AlignVCenter,
                     QFontMetrics(font).elidedText(name, Qt::ElideRight, card.width()));
}

// A small disc of the card's: the chosen check, or the edit pencil.
class Badge final : public Pressable {
public:
    Badge(bool edit, QWidget *parent) : Pressable(parent), _edit(edit) {
        setFixedSize(kBadge, kBadge);
        // The check is only a mark, so it lets the mouse through to the card; the edit badge stays
        // clickable.
        if (!edit) {
            setAttribute(Qt::WA_TransparentForMouseEvents);
        }
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const AppTheme &theme = ThemeManager::of(this);
        painter.setPen(Qt::NoPen);
        // The edit badge uses see-through black with a white glyph whatever the theme, since it
        // lies over preview colours it does not know; the check follows the app's current theme.
        painter.setBrush(_edit ? QColor(0, 0, 0, 89) : kit::colour(theme.scheme.primary));
        painter.drawEllipse(rect());
        const QRectF glyph((kBadge - kBadgeGlyph) / 2.0, (kBadge - kBadgeGlyph) / 2.0, kBadgeGlyph, kBadgeGlyph);
        (_edit ? Glyphs::edit() : Glyphs::check())
            .paint(painter, glyph, _edit ? QColor(Qt::white) : kit::colour(theme.scheme.onPrimary));
    }

private:
    bool _edit;
};

} // namespace

ThemeCard::ThemeCard(Providers &providers, const ThemeSpec &spec, bool selected, QWidget *parent)
    : Pressable(parent), _spec(spec), _selected(selected),
      _preview(new ThemePreview(providers, {.spec = spec, .height = kCardPreviewHeight, .compact = true, .chrome = false},
                                this)) {
    setAccessibleName(spec.name);
    setToolTip(spec.name);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    _preview->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Rounded up to 3 whole pixels because widget geometry is integral, which leaves a preview 96
    // - 2 * 3 = 90 px wide.
    const int inset = static_cast<int>(std::ceil(kFrame));
    _preview->setGeometry(inset, inset, kCardWidth - 2 * inset, kCardPreviewHeight);
    if (selected) {
        _check = new Badge(false, this);
        // Top right, at x = 96 - 22 - 6 = 68. The edit badge goes top left, so a chosen user theme
        // has room for both.
        _check->move(kCardWidth - kBadge - kBadgeInset, kBadgeInset);
    }
    // A hold is never a tap: on a built-in theme it does nothing.
    setLongPressEnabled(true);
    // Both ways into editing, the badge and the hold, exist only for the user's own themes; on a
    // built-in one _edit stays null, and editBadge returns that null.
    if (!spec.builtIn) {
        _edit = new Badge(true, this);
        _edit->move(kBadgeInset, kBadgeInset);
        _edit->setToolTip(QStringLiteral("Изменить"));
        connect(_edit, &Pressable::clicked, this, &ThemeCard::editRequested);
        connect(this, &Pressable::longPressed, this, &ThemeCard::editRequested);
    }
}

QSize ThemeCard::sizeHint() const {
    return {kCardWidth, kFramed + kCardNameGap + kNameHeight};
}

void ThemeCard::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppTheme &theme = ThemeManager::of(this);
    if (_selected) {
        painter.setPen(QPen(kit::colour(theme.scheme.primary), kFrame));
        // Inset by half the pen, 1.25 px, so that the stroke fills exactly the 96 by 109 area
        // above the name and is not clipped. The selected flag is set in the constructor only, so
        // a change of choice needs a new card.
        painter.drawRoundedRect(QRectF(kFrame / 2, kFrame / 2, kCardWidth - kFrame, kFramed - kFrame), kCardRadius, kCardRadius);
    }
    paintName(painter, *this, _spec.name, _selected, theme.scheme.onSurface);
}

NewThemeCard::NewThemeCard(QWidget *parent) : Pressable(parent) {
    setAccessibleName(QStringLiteral("Своя тема"));
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

// The same formula as ThemeCard's, 109 + 6 + 18 = 133 px high, which keeps both kinds level in the
// strip.
QSize NewThemeCard::sizeHint() const {
    return {kCardWidth, kFramed + kCardNameGap + kNameHeight};
}

void NewThemeCard::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppTheme &theme = ThemeManager::of(this);
    QPainterPath box;
    box.addRoundedRect(QRectF(0, 0, kCardWidth, kFramed), kCardRadius, kCardRadius);
    painter.fillPath(box, kit::colour(theme.scheme.surfaceContainerHigh));
    ink().paint(painter, box, kit::colour(theme.scheme.primary));
    Glyphs::plus().paint(painter, QRectF((kCardWidth - kPlus) / 2.0, (kFramed - kPlus) / 2.0, kPlus, kPlus),
                         kit::colour(theme.scheme.primary));
    // The visible caption is the accessible name set in the constructor, so changing that name
    // changes what is drawn too.
    paintName(painter, *this, accessibleName(), false, theme.scheme.primary);
    paintFocus(painter, box);
}

} // namespace tazu
