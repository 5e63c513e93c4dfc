/*
 * Works out the box an attachment takes in a bubble and builds a simple view for it. The kind
 * string is mapped to an enum that drives both the size and the drawing: photos, videos and
 * circles get a shaded shape with a glyph and a label, voice and file a card. Sizes sent by a peer
 * are clamped before use, so odd values cannot stretch a bubble.
 */
#include "app/ui/chat/media_views.h"

#include "app/data/chat_message.h"
#include "app/data/media_format.h"
#include "app/data/media_ref.h"
#include "app/ui/chat/file_card.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/theme_manager.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace tazu {

namespace {

// Upper limits, not fixed sizes: a narrower bubble shrinks the view.
constexpr double kPictureWidth = 320;
constexpr double kMinHeight = 110;
constexpr double kPhotoMaxHeight = 420;
constexpr double kVideoMaxHeight = 380;
constexpr double kMinRatio = 0.5;
constexpr double kMaxRatio = 2.2;
constexpr double kCircle = 220;
constexpr double kCardWidth = 240;
constexpr double kOwnRadius = 12;
constexpr double kMarkSize = 34;
constexpr int kLabelPx = 13;
// Black at this opacity under the kind and the name.
constexpr double kShade = 0.45;

const QString kFileName = QStringLiteral("Файл");

enum class Kind { photo, video, circle, voice, file };

Kind kindOf(const QString &kind) {
    if (kind == u"photo") {
        return Kind::photo;
    }
    if (kind == u"video") {
        return Kind::video;
    }
    if (kind == u"circle") {
        return Kind::circle;
    }
    if (kind == u"voice") {
        return Kind::voice;
    }
    // Unknown and empty kinds count as a file, so a message from a peer with a newer kind still
    // gets a card.
    return Kind::file;
}

QString labelOf(Kind kind) {
    switch (kind) {
    case Kind::photo:
        return QStringLiteral("Фото");
    case Kind::video:
        return QStringLiteral("Видео");
    case Kind::circle:
        return QStringLiteral("Видеосообщение");
    case Kind::voice:
        return QStringLiteral("Голосовое сообщение");
    case Kind::file:
        break;
    }
    return kFileName;
}

// w ÷ h of a picture, with the stand-ins for what a peer left out; a zero
// height reads as the widest picture.
double ratioOf(const MediaRef &ref, double missingW, double missingH) {
    // Each side is replaced on its own. A photo of width 1000 with no height gives 1000 / 3, which
    // is then clamped to 2.2.
    const double w = ref.w ? double(*ref.w) : missingW;
    const double h = ref.h ? double(*ref.h) : missingH;
    if (h == 0) {
        return kMaxRatio;
    }
    const double r = w / h;
    // The lower bound also catches zero and negative widths, so the result is always positive and
    // callers can divide by it.
    return std::isfinite(r) ? std::clamp(r, kMinRatio, kMaxRatio) : kMaxRatio;
}

double widthWithin(double maxWidth, double limit) {
    // A negative width becomes 0, and so does an infinite one or NaN; an infinite width does not
    // mean the limit.
    return std::isfinite(maxWidth) ? std::clamp(maxWidth, 0.0, limit) : 0.0;
}

// Until the real views take their place: the kind, the name, the size.
class Placeholder final : public QWidget {
public:
    Placeholder(Kind kind, const MediaRef &ref, bool mine, std::optional<Corners> radius, QWidget *parent)
        : QWidget(parent), _kind(kind), _name(ref.name), _size(formatBytes(ref.size)), _mine(mine),
          _corners(radius.value_or(Corners::all(kOwnRadius))) {
        // For screen readers: "Фото: море.jpg", or just the kind when there is no name.
        setAccessibleName(labelOf(kind) + (_name.isEmpty() ? QString() : QStringLiteral(": ") + _name));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const AppTheme &theme = ThemeManager::of(this);
        // These two kinds have no picture area, so the shared card draws them whole and the code
        // below handles only shapes.
        if (_kind == Kind::file || _kind == Kind::voice) {
            FileCard::paint(painter, rect(), _kind == Kind::voice ? Glyphs::mic() : Glyphs::document(),
                            _name.isEmpty() ? labelOf(_kind) : _name, _size, _mine, theme);
            return;
        }
        const QRectF box = rect();
        const QPainterPath shape = _kind == Kind::circle ? circle(box) : _corners.path(box);
        painter.fillPath(shape, QColor::fromRgba(theme.colors.muted));
        // A second fill over the muted colour, with alpha 115 of 255, so the white glyph and text
        // stand out in light themes too.
        painter.fillPath(shape, QColor(0, 0, 0, qRound(255 * kShade)));
        // At most half of either side, so a small box still holds the glyph: 50 by 40 gives 20
        // instead of 34.
        const double mark = std::min({kMarkSize, box.width() / 2, box.height() / 2});
        // Raised by a third of its size to make room for the label. A glyph of 34 ends about 5.7
        // below the centre, and the text starts 6 below that.
        const QRectF markBox(box.center() - QPointF(mark / 2, mark / 2 + mark / 3), QSizeF(mark, mark));
        (_kind == Kind::photo ? Glyphs::photo() : Glyphs::play()).paint(painter, markBox, Qt::white);
        const QFont font = kit::font(kLabelPx, QFont::Medium);
        const QFontMetricsF metrics(font);
        painter.setFont(font);
        painter.setPen(Qt::white);
        const QString label = _name.isEmpty() ? labelOf(_kind) : labelOf(_kind) + QStringLiteral(" · ") + _name;
        // An eighth is left free on each side, which helps keep the text inside a circle: 220 wide
        // leaves a line of 165, and longer labels are elided.
        const double inset = box.width() / 8;
        const QRectF line(box.left() + inset, markBox.bottom() + 6, box.width() - 2 * inset, metrics.height());
        painter.drawText(line, Qt::AlignHCenter | Qt::TextSingleLine,
                         metrics.elidedText(label, Qt::ElideRight, line.width()));
    }

private:
    static QPainterPath circle(const QRectF &box) {
        QPainterPath path;
        // Uses the shorter side and the centre, so a box that is not square still shows a true
        // circle.
        const double d = std::min(box.width(), box.height());
        path.addEllipse(QRectF(box.center() - QPointF(d / 2, d / 2), QSizeF(d, d)));
        return path;
    }

    Kind _kind;
    QString _name;
    QString _size;
    bool _mine;
    Corners _corners;
};

} // namespace

QSizeF attachmentSize(const QString &kind, const MediaRef &ref, double maxWidth) {
    switch (kindOf(kind)) {
    case Kind::photo: {
        const double w = widthWithin(maxWidth, kPictureWidth);
        // At 320 wide, 1600 by 1200 gives a height of 240, while 1200 by 1600 would give 426.7 and
        // is cut to 420. In a narrow box the minimum takes over: 200 / 2.2 is 90.9 and becomes
        // 110.
        return {w, std::clamp(w / ratioOf(ref, 4, 3), kMinHeight, kPhotoMaxHeight)};
    }
    case Kind::video: {
        const double w = widthWithin(maxWidth, kPictureWidth);
        return {w, std::clamp(w / ratioOf(ref, 16, 9), kMinHeight, kVideoMaxHeight)};
    }
    case Kind::circle: {
        // The dimensions in the reference play no part; a circle is always square.
        const double d = widthWithin(maxWidth, kCircle);
        return {d, d};
    }
    case Kind::voice:
    case Kind::file:
        break;
    }
    return {widthWithin(maxWidth, kCardWidth), FileCard::kHeight};
}

std::unique_ptr<QWidget> buildAttachment(Providers &, const ChatMessage &message, const MediaRef &ref, bool mine,
                                         double maxWidth, const AttachmentOptions &options, QWidget *parent) {
    // A message without content has no kind and is treated as a file.
    const QString kind = message.content ? message.content->kind() : QString();
    // The view also has `parent` as its Qt parent, so a caller leaving it there must release the
    // pointer, or both would delete it.
    auto view = std::make_unique<Placeholder>(kindOf(kind), ref, mine, options.radius, parent);
    // Whole pixels, rounded to nearest: a height of 145.45 becomes 145.
    view->resize(attachmentSize(kind, ref, maxWidth).toSize());
    return view;
}

} // namespace tazu
