/*
 * Loads a list of avatar entries and lays a dark layer over the window that shows them one at a
 * time. Keys, wheel and drags all end in _turn(), which checks the range and has _showPage()
 * replace the single page widget; pages are not kept between turns. The layer follows the window's
 * size through an event filter. Its destructor completes _closed, and that is what lets the
 * awaiting showAvatarGallery() finish.
 */
#include "app/ui/widgets/profile/avatar_gallery.h"

#include "app/state/tazu_client.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/kit/wheel_gesture.h"
#include "app/ui/widgets/avatar.h"
#include "app/ui/widgets/pictures/light_text.h"
#include "app/ui/widgets/pictures/public_picture.h"
#include "app/ui/widgets/viewer_bar.h"
#include "app/ui/widgets/widget_sources.h"
#include "protocol/api_error.h"
#include "util/completer.h"
#include "util/error.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWheelEvent>

#include <cmath>

namespace tazu {

namespace {

const QString kEmpty = QStringLiteral("Фото пока нет");
const QString kChange = QStringLiteral("Сменить");
const QString kClose = QStringLiteral("Закрыть");
const QString kGalleryUnopened = QStringLiteral("Не удалось открыть аватарки");
const QString kOf = QStringLiteral(" из ");

constexpr QRgb kBarrier = 0xDD000000;
constexpr int kRowInset = 4;
constexpr int kCounterPx = 16;
constexpr int kChangePx = 15;
constexpr int kSpacer = 48;
constexpr int kPageInsetH = 16;
constexpr int kPageTop = 64;
constexpr int kPageBottom = 88;
constexpr double kPageRadius = 18;
constexpr int kEmptyAvatar = 220;
// A drag this far across turns the page.
constexpr int kTurnDrag = 60;

// The history over the window: a page per entry, the counter and the actions.
class AvatarGallery final : public QWidget {
public:
    // Builds the bar first, because _showPage() raises it and resizeEvent() places it. The layer
    // shows itself and takes the focus, without which the arrow keys and Escape would not reach
    // it.
    AvatarGallery(QWidget &window, PictureSources &sources, UserPublic user, QList<AvatarShot> shots,
                  std::function<void()> change)
        : QWidget(&window), _sources(sources), _user(std::move(user)), _shots(std::move(shots)),
          _change(std::move(change)), _counter(new LightLabel({}, kCounterPx)) {
        setObjectName(QStringLiteral("avatarGallery"));
        setFocusPolicy(Qt::StrongFocus);
        _counter->setObjectName(QStringLiteral("galleryCounter"));
        auto *row = new QWidget(this);
        _row = row;
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *close = new ViewerButton(Glyphs::close(), kClose);
        close->setObjectName(QStringLiteral("galleryClose"));
        layout->addWidget(close);
        layout->addWidget(_counter, 1);
        if (_change) {
            auto *change = new LightTextButton(kChange, kChangePx);
            change->setObjectName(QStringLiteral("galleryChange"));
            layout->addWidget(change);
            connect(change, &LightTextButton::clicked, this, [this] {
                // Closed first: the action may ask over the window.
                const std::function<void()> action = _change;
                _close();
                action();
            });
        } else {
            // Holds the place of the missing button at the right end of the bar.
            layout->addSpacing(kSpacer);
        }
        connect(close, &ViewerButton::clicked, this, &AvatarGallery::_close);
        setGeometry(window.rect());
        window.installEventFilter(this);
        _showPage();
        show();
        raise();
        setFocus(Qt::OtherFocusReason);
    }

    // Completing here covers every way out: _close() and the window being destroyed with its
    // children both resume the waiter.
    ~AvatarGallery() override { _closed.complete(); }

    [[nodiscard]] Completer<void>::Awaiter closed() const { return _closed.future(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == parent() && event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
        }
        // False lets the window go on to handle its own resize.
        return false;
    }

    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), QColor::fromRgba(kBarrier)); }

    void resizeEvent(QResizeEvent *) override {
        _row->setGeometry(kRowInset, kRowInset, width() - 2 * kRowInset, _row->sizeHint().height());
        _placePage();
    }

    void keyPressEvent(QKeyEvent *event) override {
        switch (event->key()) {
        case Qt::Key_Escape:
            _close();
            return;
        case Qt::Key_Left:
            _turn(-1);
            return;
        case Qt::Key_Right:
            _turn(1);
            return;
        default:
            QWidget::keyPressEvent(event);
        }
    }

    void wheelEvent(QWheelEvent *event) override {
        // The gesture helper turns wheel events into page steps; 0 means that this event does not
        // turn a page.
        if (const int step = _wheel.take(*event); step != 0) {
            _turn(step);
        }
        // Accepted even without a step, so that the event does not travel on to the window
        // beneath.
        event->accept();
    }

    void mousePressEvent(QMouseEvent *event) override { _dragFrom = event->position().x(); }

    void mouseReleaseEvent(QMouseEvent *event) override {
        // A release without a remembered press is not a drag.
        if (!_dragFrom) {
            return;
        }
        const double moved = event->position().x() - *_dragFrom;
        _dragFrom.reset();
        // Pressing at 300 and releasing at 230 moves -70, which goes to the next page; +70 goes
        // back, and 59 either way does nothing.
        if (std::abs(moved) >= kTurnDrag) {
            _turn(moved < 0 ? 1 : -1);
        }
    }

private:
    // Steps past either end are dropped, with no wrapping. With no entries each step fails the
    // check, so the empty page stays.
    void _turn(int by) {
        const qsizetype next = _index + by;
        if (next < 0 || next >= _shots.size()) {
            return;
        }
        _index = next;
        _showPage();
    }

    // Replaces the page for the current index: the user's plain avatar when there are no entries,
    // else the entry's picture. The order at the end matters, as the new widget is placed, shown
    // and then put under the bar.
    void _showPage() {
        // Deleted at once so that two pages never overlap; the QPointer turns null by itself, and
        // deleting null on the first call does nothing.
        delete _page.data();
        if (_shots.isEmpty()) {
            _counter->setText(kEmpty);
            Avatar::Fields fields;
            fields.userId = _user.id;
            fields.name = _user.displayName;
            fields.size = kEmptyAvatar;
            fields.alwaysPlay = true;
            auto *avatar = new Avatar(_sources, std::move(fields), this);
            avatar->setFixedSize(kEmptyAvatar, kEmptyAvatar);
            _page = avatar;
        } else {
            _counter->setText(QString::number(_index + 1) + kOf + QString::number(_shots.size()));
            const AvatarShot &shot = _shots.at(_index);
            // The animated picture wins over the still one when an entry has both.
            const std::optional<QString> id = shot.avatarAnim ? shot.avatarAnim : shot.avatar;
            if (id) {
                auto *placeholder = new QWidget;
                placeholder->setAutoFillBackground(true);
                QPalette black = placeholder->palette();
                black.setColor(QPalette::Window, Qt::black);
                placeholder->setPalette(black);
                // At least 1, because a decode width of 0 would mean the picture's own size. A
                // window 1000 wide gives 968, and at a pixel ratio of 1.5 the picture is decoded
                // 1452 wide.
                const int width = std::max(1, window()->width() - 2 * kPageInsetH);
                auto *picture = new PublicPicture(_sources.client().media(), _sources.mpv(), *id, true,
                                                  placeholder, static_cast<int>(std::ceil(width * devicePixelRatioF())),
                                                  this);
                picture->setFit(PublicPicture::Fit::contain);
                picture->setShape([](const QRectF &box) {
                    QPainterPath path;
                    path.addRoundedRect(box, kPageRadius, kPageRadius);
                    return path;
                });
                _page = picture;
            } else {
                // An entry with neither id still gets a blank page, so the counter and the turning
                // keep to the list.
                _page = new QWidget(this);
            }
            _page->setObjectName(QStringLiteral("galleryPage"));
            // The page lets the mouse through, so a drag that starts on the picture reaches the
            // gallery's own handlers.
            _page->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        _placePage();
        // A child added to a parent already on screen stays hidden until it is shown explicitly.
        _page->show();
        _row->raise();
    }

    void _placePage() {
        if (!_page) {
            return;
        }
        if (_shots.isEmpty()) {
            _page->move((width() - kEmptyAvatar) / 2, (height() - kEmptyAvatar) / 2);
            return;
        }
        // A 400 × 800 layer leaves a page of 368 × 648 at (16, 64); in a very small window the
        // size stops at 0 and does not go negative.
        _page->setGeometry(kPageInsetH, kPageTop, std::max(0, width() - 2 * kPageInsetH),
                           std::max(0, height() - kPageTop - kPageBottom));
    }

    // Deletion is put off because this runs inside handlers of the gallery and its buttons, which
    // must return before their objects go.
    void _close() {
        hide();
        deleteLater();
    }

    // Held by reference and used on each turn, so the sources must outlive the gallery.
    PictureSources &_sources;
    UserPublic _user;
    QList<AvatarShot> _shots;
    std::function<void()> _change;
    LightLabel *_counter;
    QWidget *_row = nullptr;
    QPointer<QWidget> _page;
    qsizetype _index = 0;
    std::optional<double> _dragFrom;
    WheelGesture _wheel;
    Completer<void> _closed;
};

} // namespace

// Waits twice, for the list and then for the gallery to close. The sources are a reference kept
// across the first wait, so they must live at least as long.
QCoro::Task<void> showAvatarGallery(QWidget &context, PictureSources &sources, UserPublic user,
                                    AvatarShotsLoader load, std::function<void()> change) {
    // The context may be destroyed during the load; the guarded pointer is checked before each use
    // after it.
    QPointer<QWidget> place(&context);
    QList<AvatarShot> shots;
    try {
        auto loading = load();
        shots = co_await std::move(loading);
    } catch (const ApiError &error) {
        if (place) {
            SnackBarHost::of(*place).show(error.message());
        }
        co_return;
    } catch (const std::exception &) {
        if (place) {
            SnackBarHost::of(*place).show(kGalleryUnopened);
        }
        co_return;
    }
    if (!place || !place->window()) {
        co_return;
    }
    auto *gallery = new AvatarGallery(*place->window(), sources, std::move(user), std::move(shots), std::move(change));
    // Resumed from the gallery's destructor, so the pointer must not be used after this line.
    co_await gallery->closed();
}

} // namespace tazu
