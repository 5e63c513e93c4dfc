/*
 * Lets the user choose which part of a wallpaper shows behind the chat, by drag, wheel, pinch or
 * slider, over a painted miniature of the chat. editWallpaperFrame measures the window's chat area
 * and the picture, turns both into pixel sizes with Geometry::of and opens a dialog round a
 * WallpaperFrame. Chat turns input events into calls on that frame, which works out a new focus or
 * zoom and sends it through _set to the working copy, the preview and the slider. The working copy
 * is handed back when the dialog's last button is chosen; other endings give none.
 */
#include "app/ui/appearance/view/wallpaper_frame.h"

#include "app/look/appearance.h"
#include "app/look/wallpaper_store.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/dialog.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/slider.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/nav/home_layout.h"
#include "app/ui/nav/providers.h"
#include "app/ui/widgets/bubble/bubble_metrics.h"
#include "app/ui/widgets/glass.h"
#include "app/ui/widgets/wallpaper/file_wallpaper.h"
#include "app/ui/widgets/wallpaper/wallpaper_view.h"
#include "app/ui/widgets/wallpaper_icons.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QImageReader>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <memory>

namespace tazu {

namespace {

const QString kFrameTitle = QStringLiteral("Кадр фона");
const QString kReset = QStringLiteral("Сбросить");
const QString kCancel = QStringLiteral("Отмена");
const QString kDone = QStringLiteral("Готово");
const QString kHint = QStringLiteral("Тяните картинку мышью; колёсико — приблизить");
const QString kName = QStringLiteral("Анна");
const QString kOnline = QStringLiteral("в сети");
const QString kComposer = QStringLiteral("Сообщение");
const QString kIncoming = QStringLiteral("Привет! Как фон?");
const QString kFrameNote = QStringLiteral("Вот так он и будет");
const QString kPeerInitial = QStringLiteral("А");
const QString kOwnInitial = QStringLiteral("Я");

// The chat area.
constexpr double kWideBars = 56; // the chat header, and the composer
// Bounds of what chatAspect returns, so that a very narrow or very flat window still gives a frame
// with a workable shape.
constexpr double kMinChatAspect = 0.3;
constexpr double kMaxChatAspect = 3.5;
constexpr double kFallbackChatAspect = 0.5625;
// Takes the place of the picture's aspect where _pictureAspect gives none, as for a video.
constexpr double kFallbackPicture = 16.0 / 9.0;

// The dialog's frame.
constexpr double kSideRoom = 128;
constexpr double kMaxFrame = 560;
constexpr double kMinFrame = 200;
constexpr double kDialogRoom = 460;
constexpr double kStackedBars = 88;
// Serves twice: as the lowest height limit Geometry::of sets for the frame, and as the least
// height of the scroll area in the dialog.
constexpr double kMinLimit = 160;
constexpr int kMinContent = 280;
constexpr double kFrameRadius = 14;
constexpr int kFrameGap = 8;
constexpr int kZoomIcon = 20;
constexpr int kFrameHintPx = 12;
// Room the dialog's title, padding and buttons take round its content.
constexpr int kDialogChrome = 220;

// Zoom.
constexpr double kMinZoom = 1;
constexpr double kMaxZoom = 3;
constexpr int kZoomSteps = 20;
// This much scroll changes the zoom by 1.0, so a wheel notch of 120, counted as a scroll of 100,
// is a zoom step of 0.25.
constexpr double kScrollPerZoom = 400;
// A wheel notch, and the scroll it counts as.
constexpr double kNotch = 120;
constexpr double kNotchScroll = 100;

// The miniature chat.
constexpr int kHeaderBar = 46;
constexpr int kComposerBar = 44;
constexpr double kGlassSigma = 16;
constexpr double kHeaderAvatar = 15;
constexpr double kLineAvatar = 11;
constexpr double kBarPad = 10;
constexpr double kFrameNamePx = 13;
constexpr double kStatusPx = 11;
constexpr double kSendIcon = 22;
constexpr double kMaxTextPx = 13.5;
constexpr double kLineHeight = 1.2;
constexpr double kMaxBubble = 230;
constexpr double kMinRadius = 8;
constexpr double kMaxRadius = 18;
constexpr double kBubblePadH = 10;
constexpr double kBubblePadV = 6;
constexpr double kMessageGap = 6;
constexpr double kSidePad = 8;
constexpr double kBottomPad = 8;
constexpr double kBorderOpacity = 0.16;
constexpr double kOpaqueEnough = 0.98;
constexpr double kBandOpacity = 0.9;

// At zoom 1 the picture just covers the frame; below it part of the frame would stay bare. Slider,
// wheel and pinch values pass through here before they reach _set.
double clampZoom(double zoom) {
    return std::clamp(zoom, kMinZoom, kMaxZoom);
}

// QString::number writes a dot whatever the locale, so the comma is put in by hand: 1.5 becomes
// "1,5×".
QString zoomText(double zoom) {
    return QString::number(zoom, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(',')) + QStringLiteral("×");
}

// One of the two bars of the miniature chat, opaque or on glass.
class FrameBar final : public QWidget {
public:
    FrameBar(bool header, QWidget &behind, bool glass, QWidget *parent)
        : QWidget(parent), _header(header), _glass(new Glass(*this, behind, kGlassSigma)) {
        // Mouse events fall through to Chat, so a drag that starts over a bar moves the picture
        // too.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        _glass->setOn(glass);
    }

    // The bar cannot tell when the picture behind it changes, so Chat::_follow says so through
    // this.
    void invalidate() { _glass->invalidate(); }

protected:
    void paintEvent(QPaintEvent *) override {
        const AppTheme &theme = ThemeManager::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRgb fill = _header ? theme.colors.panel : theme.scheme.surface;
        Glass::over(painter, *this, kit::colour(fill));
        const QColor primary = kit::colour(theme.scheme.primary);
        if (_header) {
            const QRectF avatar(kBarPad, height() / 2.0 - kHeaderAvatar, 2 * kHeaderAvatar, 2 * kHeaderAvatar);
            painter.setPen(Qt::NoPen);
            painter.setBrush(primary);
            painter.drawEllipse(avatar);
            painter.setPen(Qt::white);
            painter.setFont(kit::font(13, QFont::Medium));
            painter.drawText(avatar, Qt::AlignCenter, kPeerInitial);
            const double left = avatar.right() + kBarPad;
            painter.setFont(kit::font(int(kFrameNamePx), QFont::Medium));
            painter.setPen(kit::colour(theme.scheme.onSurface));
            // In the 46 px header the name's box runs from 4 to 25 and the text sits at its
            // bottom; the status box runs from 24 to 43 with its text at the top. The two lines so
            // meet near the middle at whatever size their fonts have.
            painter.drawText(QRectF(left, 4, width() - left, height() / 2.0 - 2), Qt::AlignLeft | Qt::AlignBottom,
                             kName);
            painter.setFont(kit::font(int(kStatusPx)));
            painter.setPen(primary);
            painter.drawText(QRectF(left, height() / 2.0 + 1, width() - left, height() / 2.0 - 4),
                             Qt::AlignLeft | Qt::AlignTop, kOnline);
            return;
        }
        painter.setFont(kit::font(14));
        painter.setPen(kit::colour(theme.colors.muted));
        painter.drawText(QRectF(kBarPad + 4, 0, width() - 2 * kBarPad - kSendIcon, height()),
                         Qt::AlignLeft | Qt::AlignVCenter, kComposer);
        Glyphs::send().paint(painter,
                             QRectF(width() - kBarPad - kSendIcon, (height() - kSendIcon) / 2, kSendIcon, kSendIcon),
                             primary);
    }

private:
    bool _header;
    Glass *_glass;
};

// The two sample messages at the bottom of the frame, in the user's chat style.
class FrameMessages final : public QWidget {
public:
    // `bottomRoom` is the height at the widget's bottom that the composer covers: the bar's own
    // height on glass, where it lies over the messages, and 0 when it is stacked below them.
    FrameMessages(ChatStyle style, double bottomRoom, QWidget *parent)
        : QWidget(parent), _style(std::move(style)), _bottomRoom(bottomRoom) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const AppTheme &theme = ThemeManager::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The user's text size counts up to 13.5 px and no further, since a larger one would
        // outgrow the miniature.
        const QFont font = BubbleMetrics::font(_style, std::min(_style.textSize, kMaxTextPx));
        painter.setFont(font);
        // Rounded up to whole pixels: a font that resolves to 13 px gives 15.6, so a line of 16.
        const double line = std::ceil(QFontInfo(font).pixelSize() * kLineHeight);
        double bottom = height() - _bottomRoom - kBottomPad;
        if (_style.layout == ChatLayout::lines) {
            _paintLines(painter, theme, line, bottom);
            return;
        }
        const QFontMetricsF metrics(font);
        const double radius = std::clamp(_style.radius, kMinRadius, kMaxRadius);
        // Laid out from the bottom up, so the own message, the later of the two, comes first. With
        // a line of 16 its bubble is 28 high, and the incoming one ends 6 above it.
        for (const bool out : {true, false}) {
            const QString &text = out ? kFrameNote : kIncoming;
            // The text may take 210 px, which is the widest bubble less its padding; what does not
            // fit is elided below to this same width.
            const double textWidth = std::min(metrics.horizontalAdvance(text), kMaxBubble - 2 * kBubblePadH);
            const QSizeF size(textWidth + 2 * kBubblePadH, line + 2 * kBubblePadV);
            const double x = out ? width() - kSidePad - size.width() : kSidePad;
            const QRectF box(QPointF(x, bottom - size.height()), size);
            const QColor fill = kit::colour(out ? theme.colors.bubble : theme.colors.bubbleIn);
            QPainterPath shape;
            shape.addRoundedRect(box, radius, radius);
            painter.fillPath(shape, fill);
            // A see-through bubble can melt into the wallpaper, so it gets a faint white outline
            // that a nearly opaque one does without.
            if (fill.alphaF() < kOpaqueEnough) {
                painter.strokePath(shape, QPen(kit::colour(0xFFFFFFFF, kBorderOpacity), 1));
            }
            painter.setPen(kit::colour(out ? theme.colors.textOut : theme.colors.textIn));
            painter.drawText(box.adjusted(kBubblePadH, kBubblePadV, -kBubblePadH, -kBubblePadV),
                             Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(text, Qt::ElideRight, textWidth));
            bottom = box.top() - kMessageGap;
        }
    }

private:
    // The layout without bubbles: one band over the full width, holding two rows that end at
    // `bottom`. A row is as high as the taller of text line and avatar plus padding, so 22 + 12 =
    // 34 for a 16 px line. Rows run top down here, hence the incoming message is row 0.
    void _paintLines(QPainter &painter, const AppTheme &theme, double line, double bottom) const {
        const double rowHeight = std::max(line, 2 * kLineAvatar) + 2 * kBubblePadV;
        const QRectF band(0, bottom - 2 * rowHeight, width(), 2 * rowHeight);
        painter.fillRect(band, kit::colour(theme.colors.bubbleIn, kBandOpacity));
        // Kept aside because the initials in the avatars switch the painter to another font in
        // each row.
        const QFont textFont = painter.font();
        for (int row = 0; row < 2; ++row) {
            const bool out = row == 1;
            const QRectF at(0, band.top() + row * rowHeight, width(), rowHeight);
            const QRectF avatar(kSidePad, at.center().y() - kLineAvatar, 2 * kLineAvatar, 2 * kLineAvatar);
            painter.setPen(Qt::NoPen);
            painter.setBrush(kit::colour(out ? theme.colors.checks : theme.scheme.primary));
            painter.drawEllipse(avatar);
            painter.setPen(Qt::white);
            painter.setFont(kit::font(11, QFont::Medium));
            painter.drawText(avatar, Qt::AlignCenter, out ? kOwnInitial : kPeerInitial);
            painter.setFont(textFont);
            painter.setPen(kit::colour(theme.colors.textIn));
            const QRectF text(avatar.right() + kSidePad, at.top(), width() - avatar.right() - 2 * kSidePad, rowHeight);
            painter.drawText(
                text, Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetricsF(textFont).elidedText(out ? kFrameNote : kIncoming, Qt::ElideRight, text.width()));
        }
    }

    ChatStyle _style;
    double _bottomRoom;
};

// The preview's rounded corners, laid over everything in it: the dialog's
// surface outside them and a hairline along them.
class FrameEdge final : public QWidget {
public:
    explicit FrameEdge(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent *) override {
        const ColorScheme &scheme = ThemeManager::of(this).scheme;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath round;
        // Moved in by half a pixel so that the 1 px outline falls on whole pixels and is not cut
        // at the widget's border.
        round.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kFrameRadius, kFrameRadius);
        QPainterPath outside;
        outside.addRect(QRectF(rect()));
        // The widgets beneath are plain rectangles, so their corners are painted over with the
        // dialog's colour instead of being clipped.
        painter.fillPath(outside.subtracted(round), kit::colour(scheme.surface));
        painter.strokePath(round, QPen(kit::colour(scheme.outlineVariant), 1));
    }
};

// Reads the theme at each paint, so the icon needs no colour kept in step with it.
class ZoomIcon final : public QWidget {
public:
    ZoomIcon() { setFixedSize(kZoomIcon, kZoomIcon); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor colour = kit::colour(ThemeManager::of(this).scheme.onSurfaceVariant);
        WallpaperIcons::zoom().paint(painter, QRectF(rect()), colour);
    }
};

} // namespace

// The miniature chat: the wallpaper in the frame, the sample messages and
// the two bars, over it on glass or stacked round it. The whole of it takes
// the frame's input.
class WallpaperFrame::Chat final : public QWidget {
public:
    // The view is created before the bars, which take a reference to it. Sibling widgets stack in
    // the order they are created, so the messages lie over the picture and the bars over the
    // messages.
    Chat(WallpaperFrame &owner, Providers &providers, const Wallpaper &wallpaper, bool glass)
        : QWidget(&owner), _owner(owner),
          _view(new WallpaperView(providers.mpv(), wallpaper, false, this)),
          _messages(new FrameMessages(providers.appearance().chatStyle(), glass ? kComposerBar : 0, this)),
          _header(new FrameBar(true, *_view, glass, this)), _composer(new FrameBar(false, *_view, glass, this)) {
        const QSizeF frame = owner.geometry().frame;
        const int w = int(std::lround(frame.width()));
        const int h = int(std::lround(frame.height()));
        // For a frame 300 high the stacked chat is 390: header to 46, picture to 346, composer
        // below. On glass the whole stays 300, and the composer covers the picture from 256 down.
        const int top = glass ? 0 : kHeaderBar;
        _view->setAttribute(Qt::WA_TransparentForMouseEvents);
        _view->setGeometry(0, top, w, h);
        _messages->setGeometry(0, top, w, h);
        _header->setGeometry(0, 0, w, kHeaderBar);
        _composer->setGeometry(0, glass ? h - kComposerBar : top + h, w, kComposerBar);
        setFixedSize(w, glass ? h : h + kHeaderBar + kComposerBar);
        // Has to be the last child made, so that its corners and outline lie above the picture and
        // both bars.
        auto *edge = new FrameEdge(this);
        edge->setGeometry(rect());
        setCursor(Qt::SizeAllCursor);
        _follow();
    }

    [[nodiscard]] WallpaperView &view() const { return *_view; }

    // The view's content is looked up afresh after the change, since _follow attaches to whatever
    // content is there at that moment.
    void setWallpaper(const Wallpaper &wallpaper) {
        _view->setWallpaper(wallpaper);
        _follow();
    }

protected:
    // Sets _last, which marks a drag as running until a release clears it.
    void mousePressEvent(QMouseEvent *event) override {
        if (event->button() == Qt::LeftButton) {
            _last = event->position();
            _owner.beginScale();
        }
    }
    // Pans by the step since the previous event, not by the distance from the press, so _last has
    // to move on each time; otherwise the same movement would be added again and again.
    void mouseMoveEvent(QMouseEvent *event) override {
        if (_last && (event->buttons() & Qt::LeftButton)) {
            _owner.panBy(event->position() - *_last);
            _last = event->position();
        }
    }
    void mouseReleaseEvent(QMouseEvent *) override { _last.reset(); }
    // The sign is turned round here: a positive delta, up or away from the user, becomes a
    // negative scroll, which scrollBy takes as zooming in.
    void wheelEvent(QWheelEvent *event) override {
        // A notch up is a scroll of 100 upwards; touchpad pixels count one to one.
        const double amount = !event->pixelDelta().isNull() ? -double(event->pixelDelta().y())
                                                            : -event->angleDelta().y() * kNotchScroll / kNotch;
        _owner.scrollBy(amount);
        // An ignored wheel event would go on to the scroll area round the frame and scroll the
        // dialog while the user zooms.
        event->accept();
    }
    // Trackpad pinches arrive as native gestures, for which QWidget has no handler of its own to
    // override. The start of one fixes the base zoom and sets the running factor back to 1.
    bool event(QEvent *event) override {
        if (event->type() == QEvent::NativeGesture) {
            auto *gesture = static_cast<QNativeGestureEvent *>(event);
            if (gesture->gestureType() == Qt::BeginNativeGesture) {
                _owner.beginScale();
                _pinch = 1;
            } else if (gesture->gestureType() == Qt::ZoomNativeGesture) {
                // Each event carries just its own small change, so the factors are multiplied up:
                // two steps of 0.1 make 1.21, and a pinch begun at zoom 2 then stands at 2.42.
                _pinch *= 1 + gesture->value();
                _owner.scaleTo(_pinch);
            }
            return true;
        }
        return QWidget::event(event);
    }

private:
    // A loaded or changed picture shows through the glass anew.
    void _follow() {
        // Refreshes the bars at once, and once more when a file wallpaper reports that its picture
        // is loaded, because until then the glass has blurred a view without it.
        _header->invalidate();
        _composer->invalidate();
        if (auto *file = qobject_cast<FileWallpaper *>(_view->content())) {
            connect(file, &FileWallpaper::loaded, this, [this] {
                _header->invalidate();
                _composer->invalidate();
            }, Qt::SingleShotConnection);
        }
    }

    WallpaperFrame &_owner;
    WallpaperView *_view;
    FrameMessages *_messages;
    FrameBar *_header;
    FrameBar *_composer;
    // The pointer's place at the last drag event; empty while no drag is running.
    std::optional<QPointF> _last;
    // The scale since the pinch began, relative to the owner's base zoom and not to its current
    // one.
    double _pinch = 1;
};

// In the narrow layout a window of 400 by 812 gives 400 ÷ (812 − 112) ≈ 0.57 with solid bars, and
// 400 ÷ 812 ≈ 0.49 with glass ones, which take no height away.
double chatAspect(const QWidget &context, const Appearance *appearance) {
    const QSize window = context.window()->size();
    double width = window.width();
    if (HomeLayout::wideAt(width)) {
        const std::optional<double> stored = appearance ? appearance->listWidth() : std::nullopt;
        width -= HomeLayout::listWidthFor(stored, width) + 1;
    }
    const bool glass = appearance && appearance->glassPanels();
    const double height = glass ? window.height() : window.height() - 2 * kWideBars;
    // A window no higher than its two bars leaves no chat height to divide by, so a fixed shape is
    // used.
    return height > 0 ? std::clamp(width / height, kMinChatAspect, kMaxChatAspect) : kFallbackChatAspect;
}

// Takes the wallpaper by value: the coroutine may be suspended while the file loads, and a
// reference could outlive its object by then.
QCoro::Task<std::optional<double>> _pictureAspect(Wallpaper wallpaper) {
    if (!wallpaper.file || wallpaper.isVideo()) {
        co_return std::nullopt;
    }
    const std::optional<QByteArray> bytes = co_await WallpaperStore::load(*wallpaper.file);
    if (!bytes) {
        co_return std::nullopt;
    }
    QBuffer buffer;
    buffer.setData(*bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QSize size = reader.size();
    // size() reports the stored size before the orientation tag is applied. A photo stored as 4000
    // by 3000 with a quarter turn is shown 3000 by 4000, aspect 0.75. The 270° and the mirrored
    // quarter turns contain this same bit.
    if (reader.transformation() & QImageIOHandler::TransformationRotate90) {
        size.transpose();
    }
    // Bytes the reader cannot make sense of give an invalid size, which counts as empty; this also
    // keeps a zero height out of the division.
    if (size.isEmpty()) {
        co_return std::nullopt;
    }
    co_return double(size.width()) / size.height();
}

// Takes the width first, then gives way to the height. For a 1000 by 900 window, chat 0.5625,
// picture 16:9 and solid bars: the width is capped at 560, its height of 996 exceeds the limit of
// 900 − 460 − 88 = 352, so the frame becomes 198 by 352. The height limit thus wins over
// kMinFrame.
WallpaperFrame::Geometry WallpaperFrame::Geometry::of(QSizeF window, double chat, double picture, bool glass) {
    double fw = std::max(std::min(window.width() - kSideRoom, kMaxFrame), kMinFrame);
    double fh = fw / chat;
    const double limit = std::max(window.height() - kDialogRoom - (glass ? 0 : kStackedBars), kMinLimit);
    if (fh > limit) {
        fh = limit;
        fw = limit * chat;
    }
    // The smallest box of the picture's shape that covers the frame: equal heights when the
    // picture is the wider of the two, equal widths otherwise. In the example above it is about
    // 626 by 352, so the picture can move sideways alone at zoom 1.
    const QSizeF box = chat < picture ? QSizeF(fh * picture, fh) : QSizeF(fw, fw / picture);
    return Geometry{QSizeF(fw, fh), box};
}

// Chat's constructor reads geometry() from this half-built object, so _geometry and _working must
// stay declared before _preview.
WallpaperFrame::WallpaperFrame(Providers &providers, Wallpaper wallpaper, Geometry geometry, bool glass,
                               QWidget *parent)
    : QWidget(parent), _geometry(geometry), _working(std::move(wallpaper)),
      _preview(new Chat(*this, providers, _working, glass)), _zoom(new Slider(kMinZoom, kMaxZoom, kZoomSteps)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_preview, 0, Qt::AlignHCenter);
    column->addSpacing(kFrameGap);

    auto *zoomRow = new QHBoxLayout;
    zoomRow->setSpacing(kFrameGap);
    zoomRow->addWidget(new ZoomIcon);
    _zoom->setFormat(zoomText);
    _zoom->setValueLabelVisible(true);
    _zoom->setValue(_working.zoom);
    zoomRow->addWidget(_zoom, 1);
    column->addLayout(zoomRow);

    auto *hint = new TextLabel(kHint, kFrameHintPx, QFont::Normal, TextLabel::Tone::muted);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    column->addWidget(hint);
    // A tall chat can give a frame under 200 px wide, too narrow for the slider and the hint.
    // editWallpaperFrame reads this minimum when it sizes the dialog.
    setMinimumWidth(std::max(_preview->width(), kMinContent));

    // Connected after the slider has its first value, so building the frame does not count as an
    // edit.
    connect(_zoom, &Slider::valueChanged, this,
            [this](double value) { _set(_working.copyWith({.zoom = clampZoom(value)})); });
}

QWidget &WallpaperFrame::preview() const {
    return *_preview;
}

// Focus 0 on both axes centres the picture. Going through _set brings the preview and the slider
// along.
void WallpaperFrame::reset() {
    _set(_working.copyWith({.focusX = 0.0, .focusY = 0.0, .zoom = 1.0}));
}

void WallpaperFrame::scrollBy(double amount) {
    _set(_working.copyWith({.zoom = clampZoom(_working.zoom - amount / kScrollPerZoom)}));
}

void WallpaperFrame::panBy(QPointF delta) {
    // The picture's left edge stands at (fw − pw × zoom) × (1 + x) ÷ 2, so a
    // move of dx is a change of 2 dx ÷ (pw × zoom − fw) in x.
    const double sx = _geometry.picture.width() * _working.zoom - _geometry.frame.width();
    const double sy = _geometry.picture.height() * _working.zoom - _geometry.frame.height();
    Wallpaper::Changes changes;
    // With less than a pixel of slack the picture cannot move along this axis, and the division
    // would blow up, so the focus stays unset in the changes. Otherwise, with 400 px of slack, a
    // drag of 100 to the right lowers focusX by 0.5 and moves the picture's left edge from −200 to
    // −100.
    if (sx >= 1) {
        changes.focusX = std::clamp(_working.focusX - 2 * delta.x() / sx, -1.0, 1.0);
    }
    if (sy >= 1) {
        changes.focusY = std::clamp(_working.focusY - 2 * delta.y() / sy, -1.0, 1.0);
    }
    _set(_working.copyWith(changes));
}

// Must come before the scaleTo calls of a gesture, which all multiply the zoom noted here.
void WallpaperFrame::beginScale() {
    _baseZoom = _working.zoom;
}

// `scale` is the total since beginScale, so repeated calls do not add up: from a base of 2, a
// scale of 1.5 gives 3 however often it is sent.
void WallpaperFrame::scaleTo(double scale) {
    _set(_working.copyWith({.zoom = clampZoom(_baseZoom * scale)}));
}

// The one place where the working copy changes after construction. The equality check ends the
// circle in which the slider's signal leads here and this sets the slider; for that, _working has
// to be updated before the slider is.
void WallpaperFrame::_set(const Wallpaper &wallpaper) {
    if (wallpaper == _working) {
        return;
    }
    _working = wallpaper;
    _preview->setWallpaper(_working);
    _zoom->setValue(_working.zoom);
}

// `context` may be destroyed while the picture loads, so after the wait it is reached through the
// QPointer alone. What depends on the appearance is read beforehand, the window's size afterwards.
QCoro::Task<std::optional<Wallpaper>> editWallpaperFrame(QWidget &context, Providers &providers,
                                                         Wallpaper wallpaper) {
    QPointer<QWidget> place(&context);
    Appearance &appearance = providers.appearance();
    const double chat = chatAspect(context, &appearance);
    const bool glass = appearance.glassPanels();
    const std::optional<double> measured = co_await _pictureAspect(wallpaper);
    if (!place) {
        co_return std::nullopt;
    }
    QWidget *window = place->window();
    const auto geometry =
        WallpaperFrame::Geometry::of(QSizeF(window->size()), chat, measured.value_or(kFallbackPicture), glass);
    auto *dialog = new Dialog(window, kFrameTitle, {}, {kReset, kCancel, kDone});
    auto *frame = new WallpaperFrame(providers, std::move(wallpaper), geometry, glass);
    // A low window scrolls the content instead of squeezing the frame.
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(frame);
    // The scroll area does not resize its widget by itself, so the frame gets its size here. The
    // hint alone may be narrower than the minimum width the frame asks for.
    const QSize content = frame->sizeHint().expandedTo(frame->minimumSize());
    frame->resize(content);
    // In a window 600 high, content of 480 gets 380 and scrolls; the height never goes below 160,
    // however low the window is.
    scroll->setFixedSize(content.width(), std::max(int(kMinLimit), std::min(content.height(),
                                                                             window->height() - kDialogChrome)));
    dialog->setContent(scroll);
    // The frame may be up to 560 wide, beside the dialog's own padding.
    dialog->setMaxWidth(content.width() + 2 * kit::kDialogPadding);
    // "Сбросить" resets the working copy and keeps the dialog open.
    Button *reset = dialog->action(0);
    // Takes away the dialog's own reaction to this button before the frame's reset is attached;
    // left connected, both would run on a click.
    QObject::disconnect(reset, &Button::clicked, dialog, nullptr);
    QObject::connect(reset, &Button::clicked, frame, &WallpaperFrame::reset);
    // Shared between the handler and this coroutine, so the result does not depend on the frame
    // still being there once the dialog has ended.
    auto done = std::make_shared<std::optional<Wallpaper>>();
    QObject::connect(dialog, &ModalLayer::chosen, frame, [frame, done](int choice) {
        // Counts the dialog's buttons from 0, so 2 is the last of the three. Another choice leaves
        // the result empty.
        if (choice == 2) {
            *done = frame->working();
        }
    });
    (void)co_await dialog->open();
    co_return *done;
}

} // namespace tazu
