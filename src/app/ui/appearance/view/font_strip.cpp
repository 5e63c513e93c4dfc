/*
 * Shows the available chat fonts as a wrapping set of tiles, each with a sample and the font's
 * name. A click only emits `chosen`; the selection moves when the owner calls setValue, which
 * repaints the tiles. Each tile reads the selected font from the strip as it paints and keeps no
 * flag of its own. Fonts with listed weights are loaded in the background, and their tiles are
 * repainted once that is done.
 */
#include "app/ui/appearance/view/font_strip.h"

#include "app/look/chat_fonts.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/pressable.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/kit/wrap_layout.h"
#include "util/detached.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace tazu {

namespace {

constexpr int kFontGap = 8;
constexpr int kWidth = 86;
constexpr int kHeight = 68;
constexpr double kRadius = 12;
constexpr int kSamplePx = 24;
constexpr int kLabelPx = 12;
constexpr int kLeastLabelPx = 8;
constexpr int kSampleTop = 8;
constexpr int kSampleHeight = 32;
constexpr int kLabelGap = 2;
constexpr int kLabelHeight = 16;
constexpr int kInset = 4;

} // namespace

class FontStrip::Tile final : public Pressable {
public:
    // The strip is both the parent and the referenced owner, so the reference stays valid for the
    // tile's life.
    Tile(ChatFont font, FontStrip &strip) : Pressable(&strip), _font(font), _strip(strip) {
        setFixedSize(kWidth, kHeight);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(ChatFonts::info(font).label);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const AppTheme &theme = ThemeManager::of(this);
        const bool selected = _strip.value() == _font;
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kRadius, kRadius);
        painter.fillPath(box, kit::colour(theme.scheme.surfaceContainerHigh, 0.5));
        // The press effect lies over the background but under the border and the text, which stay
        // clear.
        ink().paint(painter, box, kit::colour(theme.scheme.primary));
        if (selected) {
            painter.setPen(QPen(kit::colour(theme.scheme.primary), 2));
            painter.drawPath(box);
        }
        const ChatFontInfo info = ChatFonts::info(_font);
        // A font without a family of its own is sampled in the generic sans-serif.
        QFont sample(info.family.isEmpty() ? QStringLiteral("sans-serif") : info.family);
        sample.setPixelSize(kSamplePx);
        painter.setFont(sample);
        painter.setPen(kit::colour(theme.scheme.onSurface));
        painter.drawText(QRectF(0, kSampleTop, width(), kSampleHeight), Qt::AlignCenter, QStringLiteral("Аа"));
        // The name is scaled down until it fits one line.
        const int room = width() - 2 * kInset;
        int px = kLabelPx;
        QFont fitted = kit::font(px, selected ? QFont::DemiBold : QFont::Normal);
        // The room is 86 - 2 * 4 = 78 pixels. The size drops from 12 one pixel at a time and stops
        // at 8 even if the name is still too wide. Measuring uses the weight that will be drawn,
        // so a selected tile may end up with a smaller size.
        while (px > kLeastLabelPx && QFontMetricsF(fitted).horizontalAdvance(info.label) > room) {
            fitted.setPixelSize(--px);
        }
        painter.setFont(fitted);
        painter.setPen(kit::colour(theme.scheme.onSurfaceVariant));
        // The name's box starts at 8 + 32 + 2 = 42 and ends at 58, within the tile's height of 68.
        painter.drawText(QRectF(kInset, kSampleTop + kSampleHeight + kLabelGap, room, kLabelHeight), Qt::AlignCenter,
                         info.label);
        paintFocus(painter, box);
    }

private:
    ChatFont _font;
    FontStrip &_strip;
};

FontStrip::FontStrip(ChatFonts &fonts, ChatFont value, QWidget *parent) : QWidget(parent), _value(value) {
    auto *wrap = new WrapLayout(kFontGap, this);
    wrap->setContentsMargins(0, 0, 0, 0);
    for (const ChatFont font : ChatFonts::available()) {
        auto *tile = new Tile(font, *this);
        connect(tile, &Tile::clicked, this, [this, font] { emit chosen(font); });
        wrap->addWidget(tile);
        _tiles.append(tile);
        // An empty list of weights means there is nothing to load. The check also guards the call
        // to first() in _awaitFace.
        if (!ChatFonts::info(font).weights.isEmpty()) {
            startDetached(_awaitFace(fonts, font, tile), QStringLiteral("шрифт: "));
        }
    }
}

void FontStrip::setValue(ChatFont value) {
    _value = value;
    // Repainting all the tiles covers both the one losing the selection and the one gaining it.
    for (QWidget *tile : std::as_const(_tiles)) {
        tile->update();
    }
}

// Loads only the first listed weight, enough for the sample. The tile may be destroyed with the
// strip during the wait, so it is held by a guarded pointer and no member is touched afterwards.
QCoro::Task<void> FontStrip::_awaitFace(ChatFonts &fonts, ChatFont font, QWidget *tile) {
    QPointer<QWidget> shown(tile);
    co_await fonts._load(font, ChatFonts::info(font).weights.first());
    if (shown) {
        shown->update();
    }
}

} // namespace tazu
