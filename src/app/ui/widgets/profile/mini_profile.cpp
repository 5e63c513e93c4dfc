/*
 * Shows a person's card in one of two layers: a popup near a point when the routes allow it at the
 * host's width, or a bottom sheet. showMiniProfile() takes the user from the cache and presents at
 * once, or starts a detached fetch that presents later. present() builds the layer first, since
 * the card's callbacks need a way to close it, then the card, and then joins the two. The popup
 * paints barrier and shadow itself, while a temporary effect on the card plays the opening.
 */
#include "app/ui/widgets/profile/mini_profile.h"

#include "app/state/tazu_client.h"
#include "app/state/users_model.h"
#include "app/ui/kit/animation.h"
#include "app/ui/kit/bottom_sheet.h"
#include "app/ui/widgets/blur.h"
#include "app/ui/widgets/profile/mini_profile_card.h"
#include "app/ui/widgets/widget_sources.h"
#include "util/detached.h"

#include <QGraphicsEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tazu {

namespace {

using namespace std::chrono_literals;

constexpr int kEdge = 8;
constexpr int kBeside = 14;
constexpr double kAbove = 0.25;
constexpr double kBarrierOpacity = 0.12;
constexpr auto kOpening = 140ms;
constexpr double kStartScale = 0.96;
constexpr double kShadowOpacity = 0.38;
constexpr int kShadowDrop = 6;
constexpr double kShadowBlur = 18;
constexpr int kSheetMargin = 8;
constexpr int kSheetMaxWidth = 640;

const QString kWhat = QStringLiteral("мини-профиль");
const QString kBarrierName = QStringLiteral("Закрыть профиль");

// Draws its widget faded and grown about its centre, for the opening.
class GrowFade final : public QGraphicsEffect {
public:
    using QGraphicsEffect::QGraphicsEffect;

    // Takes the animation's value from 0 to 1 and asks for a redraw.
    void set(double t) {
        _t = t;
        update();
    }

protected:
    // Draws the card's pixmap and not the live widget. The opacity equals _t, and the scale runs
    // from 0.96 at 0 through 0.98 at 0.5 to 1 at 1.
    void draw(QPainter *painter) override {
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        // The size without the pixel ratio, so the centre is right on dense screens too.
        const QSizeF size = pixmap.deviceIndependentSize();
        const QPointF centre = QPointF(offset) + QPointF(size.width(), size.height()) / 2;
        const double scale = kStartScale + (1 - kStartScale) * _t;
        painter->save();
        painter->setOpacity(_t);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        // Moving the centre to the origin, scaling and moving back keeps the card's middle fixed
        // while it grows.
        painter->translate(centre);
        painter->scale(scale, scale);
        painter->translate(-centre);
        painter->drawPixmap(offset, pixmap);
        painter->restore();
    }

private:
    double _t = 0;
};

// The shadow under a card of `size`: black, blurred, drawn 6 px lower.
QImage shadowOf(QSize size) {
    // The margin gives the blur room to spread. It comes to 27 px, so a 320 × 200 card gets an
    // image of 374 × 254.
    const int pad = static_cast<int>(std::ceil(kShadowBlur * 1.5));
    QImage image(size + QSize(2 * pad, 2 * pad), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, static_cast<int>(std::lround(255 * kShadowOpacity))));
    painter.drawRoundedRect(QRectF(pad, pad, size.width(), size.height()), MiniProfileCard::kRadius,
                            MiniProfileCard::kRadius);
    // Ended by hand because the painter is still in scope when the image is read for blurring.
    painter.end();
    return blurred(image, kShadowBlur / 2);
}

// The wide form: the card near the click over a barrier that closes it.
class Popup final : public QWidget {
public:
    // Covers the host from its origin, so a point in the host's coordinates also holds in the
    // popup's.
    Popup(QWidget &host, std::optional<QPoint> point) : QWidget(&host), _point(point), _opening(new Animation(this)) {
        setObjectName(QStringLiteral("miniProfilePopup"));
        setAccessibleName(kBarrierName);
        setFocusPolicy(Qt::StrongFocus);
        host.installEventFilter(this);
        setGeometry(host.rect());
    }

    // Call this before open(), which animates the effect made here. The card becomes a child of
    // the popup and owns the effect.
    void setCard(MiniProfileCard *card) {
        _card = card;
        card->setParent(this);
        _effect = new GrowFade(card);
        card->setGraphicsEffect(_effect);
        _place();
    }

    void open() {
        raise();
        show();
        setFocus(Qt::PopupFocusReason);
        _opening->start(0, 1, kOpening, Curve::decelerate,
                        [this](double t) {
                            _shown = t;
                            if (_effect) {
                                // The effect is gone once the opening has settled, while _shown
                                // goes on serving the barrier and the shadow.
                                _effect->set(t);
                            }
                            update();
                        },
                        [this] {
                            // Settled: the card paints itself again, with no pixmap in between.
                            if (_card) {
                                _card->setGraphicsEffect(nullptr);
                            }
                            // Taking the effect off the card deletes it, so the raw pointer has to
                            // be cleared as well.
                            _effect = nullptr;
                        });
    }

    // Hides at once and deletes later, since the call can come from a callback of the card or from
    // the popup's own event handler.
    void close() {
        hide();
        deleteLater();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        // Fully open, 255 × 0.12 = 30.6 gives an alpha of 31.
        painter.fillRect(rect(), QColor(0, 0, 0, static_cast<int>(std::lround(255 * kBarrierOpacity * _shown))));
        if (!_card) {
            return;
        }
        // The blur is redone only when the card's size changes; the frames of the opening reuse
        // the image.
        if (_shadow.isNull() || _shadowFor != _card->size()) {
            _shadow = shadowOf(_card->size());
            _shadowFor = _card->size();
        }
        // Recovers the margin from the image's width: (374 - 320) / 2 = 27, so the image goes 27
        // px left of the card and 21 px above it.
        const int pad = (_shadow.width() - _card->width()) / 2;
        painter.setOpacity(_shown);
        painter.drawImage(_card->pos() + QPoint(-pad, kShadowDrop - pad), _shadow);
    }
    void mousePressEvent(QMouseEvent *event) override {
        event->accept();
        // A press inside the card that arrives here is swallowed and leaves the popup open; one
        // outside closes it.
        if (!_card || !_card->geometry().contains(event->position().toPoint())) {
            close();
        }
    }
    void keyPressEvent(QKeyEvent *event) override {
        if (event->key() == Qt::Key_Escape) {
            close();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == parent() && event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
            // Placed afresh from the original point, so a card squeezed by a small window gets its
            // place back when the window grows.
            _place();
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    void _place() {
        if (!_card) {
            return;
        }
        // The bio wraps: the height follows from the card's width.
        const int w = _card->fields().width;
        const int h = _card->hasHeightForWidth() ? _card->heightForWidth(w) : _card->sizeHint().height();
        // place() may cut the height to fit the layer, so the card can end up shorter than it
        // asked for.
        _card->setGeometry(NearPoint::place(size(), QSize(w, h), _point));
    }

    std::optional<QPoint> _point;
    Animation *_opening;
    QPointer<MiniProfileCard> _card;
    GrowFade *_effect = nullptr;
    QImage _shadow;
    QSize _shadowFor;
    double _shown = 0;
};

// Opens the card of `user` over `host`: the popup or the sheet by the host's width.
QWidget *present(QWidget &host, PictureSources &sources, const UserPublic &user, std::optional<QPoint> point,
                 const PersonRoutes &routes) {
    const std::optional<MeDto> &me = sources.client().me();
    // With no signed-in user the id is 0, which is compared with the user's id to set isMe.
    const qint64 myId = me ? me->user.id : 0;
    // With no popupAt route the sheet is used at any width.
    const bool wide = routes.popupAt && routes.popupAt(host.width());
    QWidget *layer = nullptr;
    std::function<void()> close;
    MiniProfileCard::Fields fields;
    fields.user = user;
    fields.isMe = user.id == myId;
    fields.openGallery = routes.openGallery;
    if (wide) {
        auto *popup = new Popup(host, point);
        layer = popup;
        // The guarded pointer makes a late call harmless when the layer has already been deleted.
        close = [popup = QPointer<Popup>(popup)] {
            if (popup) {
                popup->close();
            }
        };
    } else {
        auto *sheet = new BottomSheet(&host);
        layer = sheet;
        close = [sheet = QPointer<BottomSheet>(sheet)] {
            if (sheet) {
                sheet->dismiss();
            }
        };
        // A host 360 wide leaves 344 and one 1000 wide leaves 624; the card takes that or the
        // popup width, whichever is less.
        const int room = std::min(host.width(), kSheetMaxWidth) - 2 * kSheetMargin;
        fields.width = std::min(MiniProfileCard::kPopupWidth, std::max(0, room));
    }
    if (routes.openProfile) {
        // The layer closes before the route opens the profile. The route and the id are copied in,
        // as the caller's references end long before the click.
        fields.onProfile = [close, open = routes.openProfile, userId = user.id] {
            close();
            open(userId);
        };
    }
    // Writing needs both routes; with one missing, neither field is set.
    if (routes.openChat && routes.directChat) {
        fields.onWrite = [close, open = routes.openChat](qint64 chatId) {
            close();
            open(chatId);
        };
        fields.directChat = routes.directChat;
    }
    auto *card = new MiniProfileCard(sources, std::move(fields));
    // The card exists only now because its fields hold the close callback, which needed the layer
    // first.
    if (auto *popup = dynamic_cast<Popup *>(layer)) {
        popup->setCard(card);
        popup->open();
        return popup;
    }
    // The layer is a BottomSheet here, being the only other kind created above.
    auto *sheet = static_cast<BottomSheet *>(layer);
    auto *holder = new QWidget;
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(kSheetMargin, 0, kSheetMargin, kSheetMargin);
    // Stretches on both sides keep the card centred when the sheet is wider.
    row->addStretch();
    row->addWidget(card);
    row->addStretch();
    sheet->addContent(holder);
    sheet->present();
    return sheet;
}

// Takes its arguments by value because it runs on after the caller has returned. The sources are a
// plain pointer and must outlive the fetch.
QCoro::Task<void> fetchAndPresent(QPointer<QWidget> host, PictureSources *sources, qint64 userId,
                                  std::optional<QPoint> point, PersonRoutes routes) {
    const std::optional<UserPublic> user = co_await sources->client().users().get(userId);
    // The host may have closed during the wait, and the user may not be found; either way no card
    // opens.
    if (user && host) {
        present(*host, *sources, *user, point, routes);
    }
}

} // namespace

// Puts the card 14 px right of the point with a quarter of its height above it, and keeps 8 px to
// the layer's edges. With no point it is centred.
QRect NearPoint::place(QSize layer, QSize card, std::optional<QPoint> point) {
    // Capping both sides at the layer less 16 px leaves room for the margins on a small window.
    const int w = std::min({card.width(), MiniProfileCard::kPopupWidth, layer.width() - 2 * kEdge});
    const int h = std::min(card.height(), layer.height() - 2 * kEdge);
    if (!point) {
        return {(layer.width() - w) / 2, (layer.height() - h) / 2, w, h};
    }
    int x = point->x() + kBeside;
    // In a layer 1000 wide, a card 300 wide at x = 900 would end at 1214, past 992, so it flips to
    // the left and starts at 586.
    if (x + w > layer.width() - kEdge) {
        x = point->x() - kBeside - w;
    }
    x = std::clamp(x, kEdge, std::max(kEdge, layer.width() - w - kEdge));
    // For a card 400 high at y = 100 this gives 0, which the clamp moves down to 8.
    int y = point->y() - static_cast<int>(std::lround(kAbove * h));
    y = std::clamp(y, kEdge, std::max(kEdge, layer.height() - h - kEdge));
    return {x, y, w, h};
}

// The point comes in screen coordinates and is mapped to the window. Callers get the layer only
// for a cached user; null means the card may still appear once the fetch is done.
QWidget *showMiniProfile(QWidget &context, PictureSources &sources, qint64 userId, QPoint at, PersonRoutes routes) {
    QWidget *host = context.window();
    const std::optional<QPoint> point = host->mapFromGlobal(at);
    if (const std::optional<UserPublic> user = sources.client().users().cached(userId)) {
        return present(*host, sources, *user, point, routes);
    }
    startDetached(fetchAndPresent(QPointer<QWidget>(host), &sources, userId, point, std::move(routes)), kWhat);
    return nullptr;
}

} // namespace tazu
