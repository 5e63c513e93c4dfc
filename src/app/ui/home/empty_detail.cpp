/*
 * Stacks a wallpaper and a fixed-size hint pill as two plain children without a layout;
 * resizeEvent stretches the first and re-centres the second. The pill measures its text once, when
 * built, and paints itself with the same font and string.
 */
#include "app/ui/home/empty_detail.h"

#include "app/ui/kit/kit_style.h"
#include "app/ui/nav/providers.h"
#include "app/ui/widgets/wallpaper/chat_wallpaper.h"

#include <QPainter>
#include <QPainterPath>

namespace tazu {

namespace {

constexpr double kPillRadius = 16;
constexpr double kPillOpacity = 0.18;
constexpr int kHintPx = 14;
constexpr int kPadH = 14;
constexpr int kPadV = 6;

// The hint: white text in a dark translucent pill.
class Pill final : public QWidget {
public:
    explicit Pill(QWidget *parent) : QWidget(parent) {
        // Mouse events pass through the pill to the widgets under it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        const QFontMetrics metrics(kit::font(kHintPx));
        // Must use the font that paintEvent sets, or the text would no longer fit the padding.
        resize(metrics.horizontalAdvance(EmptyDetail::kHint) + 2 * kPadH, metrics.height() + 2 * kPadV);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, qRound(255 * kPillOpacity)));
        painter.drawRoundedRect(QRectF(rect()), kPillRadius, kPillRadius);
        painter.setPen(Qt::white);
        painter.setFont(kit::font(kHintPx));
        painter.drawText(rect(), Qt::AlignCenter, EmptyDetail::kHint);
    }
};

} // namespace

const QString EmptyDetail::kHint = QStringLiteral("Выберите, кому хотели бы написать");

// The pill is created after the wallpaper, which puts it above it in the stacking order.
EmptyDetail::EmptyDetail(Providers &providers, QWidget *parent)
    : QWidget(parent), _wallpaper(new ChatWallpaper(providers, std::nullopt, this)), _pill(new Pill(this)) {}

void EmptyDetail::resizeEvent(QResizeEvent *) {
    _wallpaper->setGeometry(rect());
    // Only the position changes here; the size comes from the Pill constructor.
    QRect pill = _pill->rect();
    pill.moveCenter(rect().center());
    _pill->setGeometry(pill);
}

} // namespace tazu
