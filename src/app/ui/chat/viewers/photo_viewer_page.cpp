/*
 * Lays out a bar of actions over a zoomable picture and decides when a click should close the
 * page. The picture widget handles its own mouse input for panning, while this page watches the
 * same events through an event filter and passes them on. A press records its position, a move
 * past the slop marks it as a drag, and a release that was no drag and landed beside the picture
 * asks the route stack to pop. Saving and the wallpaper action run as detached coroutines on the
 * bytes the page keeps.
 */
#include "app/ui/chat/viewers/photo_viewer_page.h"

#include "app/ui/chat/viewers/zoom_pan_view.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/nav/providers.h"
#include "app/ui/nav/route_stack.h"
#include "app/ui/widgets/swipe_close_media.h"
#include "app/ui/widgets/viewer_bar.h"
#include "util/detached.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

namespace tazu {

namespace {

// A swipe may start only while the picture is not zoomed.
constexpr double kNotZoomed = 1.01;

} // namespace

PhotoViewerPage::PhotoViewerPage(Providers &providers, QString mediaId, QByteArray bytes, QString name,
                                 std::optional<PhotoWallpaperAction> wallpaper, SavePicker picker, QWidget *parent)
    : QWidget(parent), _providers(providers), _mediaId(std::move(mediaId)), _bytes(std::move(bytes)),
      _name(std::move(name)), _wallpaper(std::move(wallpaper)), _picker(std::move(picker)),
      _picture(new ZoomPanView(_bytes, kMaxScale)) {
    setAccessibleName(QStringLiteral("Фото"));
    auto *bar = new ViewerBar(this);
    if (_wallpaper) {
        _wallpaperButton = bar->addAction(Glyphs::photo(), QStringLiteral("Сделать фоном чата"));
        connect(_wallpaperButton, &ViewerButton::clicked, this, [this] {
            // The callback may run long after the click, when the page could already be gone, so
            // it holds a guarded pointer instead of this.
            QPointer<PhotoViewerPage> self(this);
            startDetached((*_wallpaper)(*this, [self] {
                              if (self) {
                                  self->_close();
                              }
                          }),
                          QStringLiteral("фон чата"));
        });
    }
    _save = bar->addAction(Glyphs::arrowDown(), QStringLiteral("Сохранить"));
    connect(_save, &ViewerButton::clicked, this, [this] {
        startDetached(saveBytes(*this, _providers, _name, _bytes, _mediaId, _picker), QStringLiteral("фото"));
    });
    connect(bar, &ViewerBar::backRequested, this, &PhotoViewerPage::_close);

    // The filter sees the mouse events before the picture does, so taps are recognised without
    // changing how it pans.
    _picture->installEventFilter(this);
    // The condition is evaluated when asked, not now, so it follows the current zoom: at scale 1 a
    // swipe may start, after one wheel notch (1.25) it may not.
    auto *body = new SwipeCloseMedia(
        _picture, [this] { return _picture->scale() <= kNotZoomed; }, 0, this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(bar);
    column->addWidget(body, 1);
}

// Removes this page in particular, and does nothing when the widget is in no route stack.
void PhotoViewerPage::_close() {
    if (RouteStack *routes = RouteStack::of(this)) {
        routes->popContent(this);
    }
}

// Only observes: the picture's events go on to the base implementation, which does not consume
// them.
bool PhotoViewerPage::eventFilter(QObject *watched, QEvent *event) {
    if (watched != _picture) {
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            _pressAt = mouse->position();
            _moved = false;
        }
        break;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // The distance is measured straight from the press: 10 across and 14 down is about 17.2
        // and still a tap, 12 and 14 is about 18.4 and a drag. Coming back to the start does not
        // clear the flag.
        if (_pressAt && std::hypot(mouse->position().x() - _pressAt->x(), mouse->position().y() - _pressAt->y()) >
                            kTapSlop) {
            _moved = true;
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // A release counts only after a recorded left press; other buttons leave that press in
        // place.
        if (!_pressAt || mouse->button() != Qt::LeftButton) {
            break;
        }
        _pressAt.reset();
        const std::optional<QRectF> shown = _picture->pictureRect();
        // With no picture to show, every point counts as beside it. Otherwise the rectangle grows
        // by the grace: with a left edge at 100, a release at 98.5 is on the picture and one at 97
        // is beside it.
        const bool beside = !shown || !shown->adjusted(-kEdgeGrace, -kEdgeGrace, kEdgeGrace, kEdgeGrace)
                                           .contains(mouse->position());
        if (!_moved && beside) {
            // Closed after the release is handled: the page may go at once.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // By the time this queued call runs another page may be on top. Popping goes
                    // ahead only if the top route is this page or contains it, so a different page
                    // is not closed by mistake.
                    if (RouteStack *routes = RouteStack::of(this); routes && routes->top()) {
                        if (routes->top()->isAncestorOf(this) || routes->top() == this) {
                            routes->maybePop();
                        }
                    }
                },
                Qt::QueuedConnection);
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void PhotoViewerPage::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(rect(), Qt::black);
}

} // namespace tazu
