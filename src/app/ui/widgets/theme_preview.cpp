/*
 * Draws a miniature chat in the colours of a given theme spec: a wallpaper widget at the back and,
 * stacked over it, one sample widget that paints the header, the messages and the composer.
 * layout() works out the geometry from the fixed height and a width, and the sample's paintEvent
 * paints what it returns, so both must measure text with the same fonts, paddings and gaps. Both
 * take the chat style from style(), and no geometry is cached, so a changed appearance needs just
 * a repaint. Messages are placed from the bottom up, so in a low preview the oldest ones are the
 * first to run out of room.
 */
#include "app/ui/widgets/theme_preview.h"

#include "app/look/appearance.h"
#include "app/look/theme_data_of.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/widgets/bubble/bubble_metrics.h"
#include "app/ui/widgets/wallpaper/wallpaper_view.h"
#include "app/ui/widgets/widget_sources.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tazu {

namespace {

constexpr double kHeaderHeight = 52;
constexpr double kComposerHeight = 44;
constexpr double kHeaderAvatar = 16; // radius
constexpr double kLineAvatar = 13;   // radius
constexpr double kTimePx = 11.5;
constexpr double kChecks = 15;
constexpr double kBaseBubble = 280;
constexpr double kMaxBubbleFactor = 1.4;
constexpr double kCompactBubble = 70;
constexpr double kBandOpacity = 0.9;

const QString kName = QStringLiteral("Анна");
const QString kOnline = QStringLiteral("в сети");
const QString kComposer = QStringLiteral("Сообщение");
const QString kYou = QStringLiteral("Вы");

struct SampleText {
    QString text;
    bool out;
};

// Shared by layout() and the painting, which match by index: message i of a Layout shows text i
// from here. layout() takes the first two entries when compact and the first three otherwise, so
// the list must hold at least three.
const QList<SampleText> &samples() {
    static const QList<SampleText> list{{QStringLiteral("Привет! Как тебе новая тема?"), false},
                                        {QStringLiteral("Нравится, и фон свой"), true},
                                        {QStringLiteral("Отлично 👍"), false}};
    return list;
}

// The normal value is returned after the switch, so a density outside the named cases falls back
// to it too.
double densityStep(MessageDensity density, double compact, double normal, double roomy) {
    switch (density) {
    case MessageDensity::compact:
        return compact;
    case MessageDensity::roomy:
        return roomy;
    case MessageDensity::normal:
        break;
    }
    return normal;
}

double lineHeight(const ChatStyle &style) {
    return densityStep(style.density, 1.22, 1.3, 1.4);
}

// One unit smaller than the chat's own text size. textLine() subtracts the same 1, so the two must
// change together.
QFont sampleFont(const ChatStyle &style, QFont::Weight weight = QFont::Normal) {
    return BubbleMetrics::font(style, style.textSize - 1, weight);
}

// Rounded up to a whole number: text size 16 at normal density gives 15 * 1.3 = 19.5, hence 20.
double textLine(const ChatStyle &style) {
    return std::ceil((style.textSize - 1) * lineHeight(style));
}

// 29 September 2026, 12:<minute>:07 local time, on the style's clock.
QString sampleTime(const ChatStyle &style, int minute) {
    const QDateTime at(QDate(2026, 9, 29), QTime(12, minute, 7));
    return style.time(at.toMSecsSinceEpoch());
}

QString timeOf(const ChatStyle &style, bool out) {
    return sampleTime(style, out ? 4 : 3);
}

// fromRgba keeps the alpha held in the colour, and the opacity scales that alpha instead of
// replacing it: 0.5 painted at 0.9 ends up as 0.45.
QColor rgba(QRgb colour, double opacity = 1) {
    QColor c = QColor::fromRgba(colour);
    c.setAlphaF(c.alphaF() * opacity);
    return c;
}

// Leaves its own pen, brush and font set on the painter, so callers must set theirs again before
// drawing on. The letter uses a default ChatStyle, which keeps it independent of the user's text
// size.
void paintRound(QPainter &painter, const QPointF &centre, double radius, const QColor &fill, const QString &letter,
                int px) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(centre, radius, radius);
    painter.setPen(Qt::white);
    painter.setFont(BubbleMetrics::font(ChatStyle{}, px, QFont::Medium));
    painter.drawText(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), Qt::AlignCenter, letter);
}

} // namespace

// Everything over the wallpaper: header, samples and composer.
class ThemePreview::Sample final : public QWidget {
public:
    explicit Sample(ThemePreview &owner) : QWidget(&owner), _owner(owner) {
        // This widget covers the whole preview, so without the attribute it would take the mouse
        // events meant for what lies beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const AppTheme theme = themeDataOf(_owner._fields.spec);
        const ChatStyle style = _owner.style();
        const Layout layout = _owner.layout(width());
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The band goes down first, because the lines are painted on top of it.
        if (layout.band) {
            painter.fillRect(*layout.band, rgba(theme.colors.bubbleIn, kBandOpacity));
        }
        for (qsizetype i = 0; i < layout.messages.size(); ++i) {
            const Layout::Message &message = layout.messages.at(i);
            const SampleText &text = samples().at(i);
            if (message.line) {
                _line(painter, theme, style, message, text.text);
            } else {
                _bubble(painter, theme, style, message, text.text);
            }
        }
        // Over the samples, which run under the header in a low preview.
        if (layout.header) {
            _header(painter, theme, *layout.header);
        }
        if (layout.composer) {
            _composer(painter, theme, *layout.composer);
        }
    }

private:
    void _header(QPainter &painter, const AppTheme &theme, const QRectF &bar) const {
        painter.fillRect(bar, rgba(theme.colors.panel));
        const QPointF centre(bar.left() + 12 + kHeaderAvatar, bar.center().y());
        paintRound(painter, centre, kHeaderAvatar, rgba(theme.scheme.primary), QStringLiteral("А"), 14);
        const double left = centre.x() + kHeaderAvatar + 10;
        const QFont name = BubbleMetrics::font(ChatStyle{}, 15, QFont::Medium);
        const QFont status = BubbleMetrics::font(ChatStyle{}, 12);
        const double nameHeight = QFontMetricsF(name).height();
        // Name and status are centred as one block: with heights of 18 and 14 in the 52 high bar,
        // the name starts at 26 - 16 = 10 and the status at 28.
        const double top = bar.center().y() - (nameHeight + QFontMetricsF(status).height()) / 2;
        painter.setFont(name);
        painter.setPen(rgba(theme.scheme.onSurface));
        painter.drawText(QRectF(left, top, bar.right() - left, nameHeight), Qt::AlignLeft | Qt::AlignVCenter, kName);
        painter.setFont(status);
        painter.setPen(rgba(theme.scheme.primary));
        painter.drawText(QRectF(left, top + nameHeight, bar.right() - left, QFontMetricsF(status).height()),
                         Qt::AlignLeft | Qt::AlignVCenter, kOnline);
    }

    void _composer(QPainter &painter, const AppTheme &theme, const QRectF &bar) const {
        painter.fillRect(bar, rgba(theme.scheme.surface));
        painter.setFont(BubbleMetrics::font(ChatStyle{}, 15));
        painter.setPen(rgba(theme.colors.muted));
        // The 48 cut from the right keeps the hint clear of the plane, which spans from 34 to 14
        // before the bar's right edge.
        painter.drawText(bar.adjusted(16, 0, -48, 0), Qt::AlignLeft | Qt::AlignVCenter, kComposer);
        // A paper plane pointing right.
        const QPointF tip(bar.right() - 14, bar.center().y());
        QPainterPath plane;
        plane.moveTo(tip);
        plane.lineTo(tip + QPointF(-20, -9));
        plane.lineTo(tip + QPointF(-16, 0));
        plane.lineTo(tip + QPointF(-20, 9));
        plane.closeSubpath();
        painter.setPen(Qt::NoPen);
        painter.setBrush(rgba(theme.scheme.primary));
        painter.drawPath(plane);
    }

    void _bubble(QPainter &painter, const AppTheme &theme, const ChatStyle &style, const Layout::Message &message,
                 const QString &text) const {
        const bool compact = _owner._fields.compact;
        const bool out = message.out;
        painter.setPen(Qt::NoPen);
        painter.setBrush(rgba(out ? theme.colors.bubble : theme.colors.bubbleIn));
        // Capped at half the height so that the corners cannot overlap. A compact bubble is 16
        // high, so its 8 is exactly that half.
        const double radius = std::min(compact ? 8 : style.radius, message.box.height() / 2);
        painter.drawRoundedRect(message.box, radius, radius);
        const QMarginsF pad = _owner._padding();
        const QRectF inner = message.box.marginsRemoved(pad);
        // In the compact form a translucent bar in the text colour stands for the message, and the
        // time and checks are left out.
        if (compact) {
            painter.setBrush(rgba(out ? theme.colors.textOut : theme.colors.textIn, 0.35));
            painter.drawRoundedRect(inner, 3, 3);
            return;
        }
        const QFont timeFont = BubbleMetrics::font(style, kTimePx);
        const QString time = timeOf(style, out);
        // Must mirror the tail in layout(), which also counts the gap of 8. An outgoing text 100
        // wide with a time 30 wide and side paddings of 12 gets a bubble of 100 + 56 + 24 = 180;
        // here 180 - 24 - 8 - 48 gives the text its 100 back. A bubble cut to the limit leaves
        // less, and the text is elided.
        const double tail = QFontMetricsF(timeFont).horizontalAdvance(time) + (out ? 3 + kChecks : 0);
        const QRectF textBox(inner.left(), inner.top(), std::max(0.0, inner.width() - 8 - tail), inner.height());
        painter.setFont(sampleFont(style));
        painter.setPen(rgba(out ? theme.colors.textOut : theme.colors.textIn));
        painter.drawText(textBox, Qt::AlignLeft | Qt::AlignBottom,
                         QFontMetricsF(painter.font()).elidedText(text, Qt::ElideRight, textBox.width()));
        QRectF timeBox(inner.right() - tail, inner.top(), tail, inner.height());
        painter.setFont(timeFont);
        painter.setPen(rgba(out ? theme.colors.timeOut : theme.colors.timeIn));
        // Left aligned in the tail, so for an outgoing message the last 3 + kChecks stay free for
        // the check marks.
        painter.drawText(timeBox, Qt::AlignLeft | Qt::AlignBottom, time);
        if (out) {
            const QRectF checks(inner.right() - kChecks, inner.bottom() - kChecks, kChecks, kChecks);
            Glyphs::doubleCheck().paint(painter, checks, rgba(theme.colors.checks));
        }
    }

    void _line(QPainter &painter, const AppTheme &theme, const ChatStyle &style, const Layout::Message &message,
               const QString &text) const {
        const bool out = message.out;
        // Takes off the lead that layout() added above and below the line; what remains holds the
        // avatar or the two rows of text, whichever is taller.
        const double padV = _owner._lineLead();
        const QRectF row = message.box.adjusted(10, padV, -12, -padV);
        const QColor face = rgba(out ? theme.colors.checks : theme.scheme.primary);
        paintRound(painter, QPointF(row.left() + kLineAvatar, row.top() + kLineAvatar), kLineAvatar, face,
                   out ? QStringLiteral("Я") : QStringLiteral("А"), 12);
        const QFont timeFont = BubbleMetrics::font(style, kTimePx);
        const QString time = timeOf(style, out);
        const double timeWidth = QFontMetricsF(timeFont).horizontalAdvance(time);
        const double left = row.left() + 2 * kLineAvatar + 10;
        const double right = row.right() - timeWidth - 8;
        const double lineH = textLine(style);
        painter.setFont(sampleFont(style, QFont::DemiBold));
        painter.setPen(face);
        painter.drawText(QRectF(left, row.top(), right - left, lineH), Qt::AlignLeft | Qt::AlignVCenter,
                         out ? kYou : kName);
        painter.setFont(sampleFont(style));
        // Own lines use the incoming colours as well, since the band behind all lines is filled
        // with bubbleIn.
        painter.setPen(rgba(theme.colors.textIn));
        painter.drawText(QRectF(left, row.top() + lineH, right - left, lineH), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetricsF(painter.font()).elidedText(text, Qt::ElideRight, right - left));
        painter.setFont(timeFont);
        painter.setPen(rgba(theme.colors.timeIn));
        painter.drawText(QRectF(row.right() - timeWidth, row.top(), timeWidth, lineH),
                         Qt::AlignRight | Qt::AlignVCenter, time);
    }

    ThemePreview &_owner;
};

// The members are initialised in their declared order: _fields takes over the argument first, so
// the wallpaper must read _fields and not the moved-from parameter. The sample is created after
// the wallpaper, which as a later sibling puts it on top.
ThemePreview::ThemePreview(LookSources &sources, Fields fields, QWidget *parent)
    : QWidget(parent), _sources(sources), _fields(std::move(fields)),
      _wallpaper(new WallpaperView(sources.mpv(), _fields.wallpaper.value_or(_fields.spec.wallpaper), _fields.compact,
                                   this)),
      _sample(new Sample(*this)) {
    setFixedHeight(_fields.height);
    setAccessibleName(_fields.spec.name);
    // A repaint is enough, as the sample asks for the style and layout anew each time it paints.
    connect(&_sources.appearance(), &Appearance::changed, this, [this] { _sample->update(); });
}

ChatStyle ThemePreview::style() const {
    return _fields.compact ? ChatStyle{} : _sources.appearance().chatStyle();
}

double ThemePreview::maxBubbleWidth() const {
    if (_fields.compact) {
        return kCompactBubble;
    }
    // Grows with the user's text size but never shrinks below the base: text at 1.2 times the
    // default allows 336, at 1.5 times the factor stops at 1.4 and gives 392, and smaller text
    // stays at 280.
    return kBaseBubble * std::clamp(style().textSize / ChatStyle{}.textSize, 1.0, kMaxBubbleFactor);
}

QMarginsF ThemePreview::_padding() const {
    if (_fields.compact) {
        return {8, 5, 8, 5};
    }
    const MessageDensity density = style().density;
    const double h = densityStep(density, 9, 10, 12) + 2;
    const double v = densityStep(density, 4, 6, 9) + 1;
    return {h, v, h, v};
}

double ThemePreview::_lineLead() const {
    return 3 + densityStep(style().density, 0.5, 1.5, 3);
}

// Sizes are measured first, then the boxes are placed upwards from the bottom edge. Nothing stops
// at the header or the top, so y may pass under the header or become negative; paintEvent relies
// on painting the header last.
ThemePreview::Layout ThemePreview::layout(double width) const {
    const ChatStyle chat = style();
    const bool compact = _fields.compact;
    const bool lines = !compact && chat.layout == ChatLayout::lines;
    Layout out;
    double bottom = _fields.height;
    // A compact preview ignores the chrome flag. With a height of 130 and chrome, the samples end
    // at 130 - 44 - 8 = 78.
    if (_fields.chrome && !compact) {
        out.header = QRectF(0, 0, width, kHeaderHeight);
        out.composer = QRectF(0, bottom - kComposerHeight, width, kComposerHeight);
        bottom -= kComposerHeight;
    }
    bottom -= compact ? 6 : 8;
    const qsizetype count = compact ? 2 : 3;
    QList<QSizeF> sizes;
    const QMarginsF pad = _padding();
    const double marginH = compact ? 6 : 12;
    const double marginV = compact ? 3 : densityStep(chat.density, 0.5, 1.5, 3) + 2.5;
    const QFont timeFont = BubbleMetrics::font(chat, kTimePx);
    const QFontMetricsF text(sampleFont(chat));
    for (qsizetype i = 0; i < count; ++i) {
        const SampleText &sample = samples().at(i);
        if (lines) {
            // The line is as tall as the avatar or as the name and text rows together, whichever
            // is more, plus the lead on both sides that _line() removes again.
            sizes.append({width, std::max(2 * kLineAvatar, 2 * textLine(chat)) + 2 * _lineLead()});
        } else if (compact) {
            // Fixed bar widths instead of measured text: an outgoing bubble is 46 + 16 = 62 wide,
            // an incoming one 54, and both are 6 + 10 = 16 high.
            sizes.append({(sample.out ? 46 : 38) + pad.left() + pad.right(), 6 + pad.top() + pad.bottom()});
        } else {
            const double tail = 8 + QFontMetricsF(timeFont).horizontalAdvance(timeOf(chat, sample.out)) +
                                (sample.out ? 3 + kChecks : 0);
            const double content = text.horizontalAdvance(sample.text) + tail + pad.left() + pad.right();
            const double limit = std::min(maxBubbleWidth(), width - 2 * marginH);
            const double height =
                std::max({textLine(chat), sample.out ? kChecks : 0.0, QFontMetricsF(timeFont).height()});
            // A width below both margins makes the limit negative, for example 20 - 24 = -4, so
            // the result is held at zero.
            sizes.append({std::max(0.0, std::min(content, limit)), height + pad.top() + pad.bottom()});
        }
    }
    double y = bottom;
    // Walks from the newest sample to the oldest and prepends each, so that messages ends up in
    // the order of samples(), which paintEvent indexes.
    for (qsizetype i = count - 1; i >= 0; --i) {
        const bool own = samples().at(i).out;
        const QSizeF size = sizes.at(i);
        if (lines) {
            y -= size.height();
            out.messages.prepend({QRectF(0, y, width, size.height()), own, true});
        } else {
            // The margin is taken below the bubble here and above it at the end of the step, so
            // neighbours stand two margins apart: 8 at normal density.
            y -= size.height() + marginV;
            const double x = own ? width - marginH - size.width() : marginH;
            out.messages.prepend({QRectF(x, y, size.width(), size.height()), own, false});
            y -= marginV;
        }
    }
    if (lines) {
        // After the loop y is the top of the first line, and lines have no gaps between them, so
        // the band covers exactly the lines.
        out.band = QRectF(0, y, width, bottom - y);
    }
    return out;
}

QSize ThemePreview::sizeHint() const {
    return {320, _fields.height};
}

// No layout manages the children, so both are stretched by hand on each resize. The mask clips
// them too, which rounds the wallpaper's corners; it depends on the size and so must be rebuilt
// here.
void ThemePreview::resizeEvent(QResizeEvent *) {
    _wallpaper->setGeometry(rect());
    _sample->setGeometry(rect());
    const double radius = _fields.compact ? 12 : 16;
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), radius, radius);
    setMask(QRegion(outline.toFillPolygon().toPolygon()));
}

} // namespace tazu
