/*
 * Draws avatars as a gradient tile with initials, a still picture or a moving one, optionally
 * framed and with an online dot. Avatar gathers its inputs into a Look and rebuilds its child
 * widgets when that Look changes. Where motion is allowed it hands a still and a moving view to
 * MovingAvatar, which swaps them. All MovingAvatar objects share static sets of play slots and
 * live instances: scrolling, showing and released slots schedule a new look at the next turn of
 * the event loop, and that look takes or gives up a slot.
 */
#include "app/ui/widgets/avatar.h"

#include "app/look/appearance.h"
#include "app/prefs.h"
#include "app/state/tazu_client.h"
#include "app/state/users_model.h"
#include "app/ui/kit/drawing_cache.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/widgets/pictures/avatar_frame_view.h"
#include "app/ui/widgets/pictures/public_picture.h"
#include "app/ui/widgets/profile_palette.h"
#include "app/ui/widgets/widget_sources.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTimer>

#include <cmath>

namespace tazu {

namespace {

constexpr double kCornerShare = 0.3;
constexpr double kInitialsShare = 0.38;
constexpr double kDotShare = 0.28;
constexpr double kDotBorderShare = 0.05;
constexpr double kBookmarkShare = 0.54;
constexpr int kMaxRechecks = 4;

// Indexed by pairOf(), whose results run from 0 to 6, so the number of pairs must stay equal to
// the divisor there.
constexpr std::pair<QRgb, QRgb> kPairs[] = {
    {0xFFFF885E, 0xFFFF516A}, {0xFFFFCD6A, 0xFFFFA85C}, {0xFF82B1FF, 0xFF665FFF}, {0xFFA0DE7E, 0xFF54CB68},
    {0xFF53EDD6, 0xFF28C9B7}, {0xFF72D5FD, 0xFF2A9EF1}, {0xFFE0A2F3, 0xFFD669ED},
};

bool roundedOf(PictureSources &sources) {
    return sources.appearance().roundedAvatars();
}

// The coloured tile with the initials.
class Tile final : public QWidget {
public:
    Tile(PictureSources &sources, qint64 userId, const QString &name, QWidget *parent = nullptr)
        : QWidget(parent), _sources(sources), _userId(userId), _initials(Avatar::initials(name)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const bool rounded = roundedOf(_sources);
        // The cached drawing has the outline baked in, so a changed shape setting has to discard
        // it before painting.
        if (rounded != _drawnRounded) {
            _drawnRounded = rounded;
            _drawing.clear();
        }
        QPainter painter(this);
        // A tile over a moving background (a call's) is only blended in again.
        _drawing.paint(painter, *this, [this, rounded](QPainter &into) {
            Avatar::paintTile(into, rect(), _userId, _initials, rounded);
        });
    }

private:
    PictureSources &_sources;
    qint64 _userId;
    QString _initials;
    DrawingCache _drawing;
    bool _drawnRounded = false;
};

// The online mark over the bottom right corner.
class OnlineDot final : public QWidget {
public:
    explicit OnlineDot(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent *) override {
        const AppTheme &theme = ThemeManager::of(this);
        // Scales the border from the avatar's size to the dot's own width: a 40 pixel avatar has
        // an 11 pixel dot, and 0.05 / 0.28 × 11 gives a border of about 2.
        const double border = kDotBorderShare / kDotShare * width();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor::fromRgba(theme.scheme.surface), border));
        painter.setBrush(QColor::fromRgba(theme.colors.online));
        // The pen is centred on the outline, so the ellipse shrinks by half the border to keep the
        // stroke inside the widget.
        painter.drawEllipse(QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2));
    }
};

// An empty own id counts as none and falls back to the cached one; an empty result means there is
// no picture.
QString nonEmpty(const std::optional<QString> &own, const std::optional<QString> &cached) {
    if (own && !own->isEmpty()) {
        return *own;
    }
    return cached.value_or(QString());
}

} // namespace

// --- AvatarMotion ---

bool AvatarMotion::active(const QWidget *widget) {
    for (const QWidget *at = widget; at; at = at->parentWidget()) {
        if (qobject_cast<const AvatarMotion *>(at)) {
            return true;
        }
    }
    return false;
}

// --- Avatar ---

QString Avatar::initials(const QString &name) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QString out;
    // Counts words rather than characters, since one letter may take two QChars. A word without
    // letters or digits adds nothing: "Anna - Lee" gives "AL".
    int taken = 0;
    for (const QString &word : name.trimmed().split(blanks, Qt::SkipEmptyParts)) {
        // The first letter or digit anywhere in the word, whole even outside the basic plane.
        for (const char32_t code : word.toUcs4()) {
            if (QChar::isLetterOrNumber(code)) {
                out += QString::fromUcs4(&code, 1).toUpper();
                ++taken;
                break;
            }
        }
        if (taken == 2) {
            break;
        }
    }
    return out.isEmpty() ? QStringLiteral("?") : out;
}

int Avatar::pairOf(qint64 userId) {
    // The remainder keeps the sign of the id; no negation, so the smallest id is safe.
    return static_cast<int>(std::abs(userId % 7));
}

void Avatar::paintTile(QPainter &painter, const QRectF &box, qint64 userId, const QString &initials, bool rounded) {
    const auto [top, bottom] = gradientOf(userId);
    QLinearGradient fill(box.center().x(), box.top(), box.center().x(), box.bottom());
    fill.setColorAt(0, QColor::fromRgba(top));
    fill.setColorAt(1, QColor::fromRgba(bottom));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(shapeOf(box, rounded), fill);
    QFont font = kit::font(1, QFont::Medium);
    // A 40 pixel box gives 15 pixel initials. The lower bound of 1 is needed because Qt rejects a
    // pixel size of zero.
    font.setPixelSize(std::max(1, qRound(kInitialsShare * box.width())));
    painter.setFont(font);
    painter.setPen(Qt::white);
    // Plain text: a name is never markup.
    painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, initials);
    painter.restore();
}

std::pair<QRgb, QRgb> Avatar::gradientOf(qint64 userId) {
    return kPairs[pairOf(userId)];
}

Avatar::Avatar(PictureSources &sources, Fields fields, QWidget *parent)
    : QWidget(parent), _sources(sources), _fields(std::move(fields)) {
    const int edge = static_cast<int>(std::ceil(_fields.size));
    setFixedSize(edge, edge);
    // Group ids have no entry among the users, so groups neither listen to that model nor look
    // themselves up in it.
    if (_fields.userId < kGroupBase) {
        connect(&_sources.client().users(), &UsersModel::changed, this, &Avatar::_rebuild);
    }
    connect(&_sources.appearance(), &Appearance::changed, this, [this] {
        // A frame is told the new shape directly, while pictures and tiles read the setting
        // through roundedOf() when their shape is needed. No rebuild is necessary, so a playing
        // picture is not restarted.
        if (auto *framed = qobject_cast<AvatarFrameView *>(_content.data())) {
            framed->setRounded(roundedOf(_sources));
        }
        update();
    });
    _rebuild();
}

QPainterPath Avatar::shapeOf(const QRectF &box, bool rounded) {
    QPainterPath path;
    if (rounded) {
        path.addRoundedRect(box, kCornerShare * box.width(), kCornerShare * box.width());
    } else {
        path.addEllipse(box);
    }
    return path;
}

QSize Avatar::sizeHint() const {
    return size();
}

bool Avatar::event(QEvent *event) {
    const bool result = QWidget::event(event);
    // Where it stands decides whether it may move: known for sure once shown.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
        _rebuild();
    }
    return result;
}

void Avatar::_rebuild() {
    std::optional<UserPublic> user;
    if (_fields.userId < kGroupBase) {
        user = _sources.client().users().cached(_fields.userId);
    }
    const QString animId = nonEmpty(_fields.avatarAnim, user ? user->avatarAnim : std::nullopt);
    const QString stillId = nonEmpty(_fields.avatar, user ? user->avatar : std::nullopt);
    const bool inMotion = AvatarMotion::active(this);
    // A style given in the fields replaces the cached user's style as a whole; the two are not
    // merged.
    const std::optional<ProfileStyle> style = _fields.style ? _fields.style : user ? user->style : std::nullopt;
    const std::optional<AvatarFrame> frame = style ? AvatarFrame::byId(style->frame) : std::nullopt;
    // The frame colour: the style's first background colour, none for the theme's primary.
    std::optional<QColor> frameColour;
    if (style && !style->colors.isEmpty()) {
        frameColour = ProfilePalette::color(style->colors.front());
    }
    const Look look{animId, stillId, inMotion, frame ? frame->id() : QString(), frameColour};
    // Model changes, reparenting and showing all lead here, often with nothing new, and this check
    // keeps the existing widgets and their playback. _built is needed because an avatar with no
    // pictures, style or motion equals the default Look and would otherwise never get its tile.
    if (_built && look == _look) {
        return;
    }
    _built = true;
    _look = look;
    delete _content.data();

    MediaService &media = _sources.client().media();
    // Decoding is in physical pixels: size 40 on a screen with ratio 1.5 asks for a width of 60.
    const int decodeWidth = static_cast<int>(std::ceil(devicePixelRatioF() * _fields.size));
    const auto picture = [&](const QString &id, bool play) {
        auto *shown = new PublicPicture(media, _sources.mpv(), id, play,
                                        new Tile(_sources, _fields.userId, _fields.name), decodeWidth);
        shown->setObjectName(play ? QStringLiteral("m:") + id : id);
        shown->setShape([this](const QRectF &box) { return shapeOf(box, roundedOf(_sources)); });
        return shown;
    };
    QWidget *content = nullptr;
    if (!animId.isEmpty() && _fields.alwaysPlay) {
        content = picture(animId, true);
    } else if (animId.isEmpty() || !inMotion) {
        content = stillId.isEmpty() ? nullptr : picture(stillId, false);
    } else {
        QWidget *still = stillId.isEmpty() ? static_cast<QWidget *>(new Tile(_sources, _fields.userId, _fields.name))
                                           : picture(stillId, false);
        content = new MovingAvatar(_sources, still, picture(animId, true));
    }
    if (!content) {
        content = new Tile(_sources, _fields.userId, _fields.name);
    }
    if (frame) {
        content = new AvatarFrameView(*frame, _fields.size, content, _fields.alwaysPlay, frameColour, roundedOf(_sources));
    }
    _content = content;
    // setParent() hides a widget, and a child added to a visible parent does not appear by itself,
    // hence the explicit show() below.
    _content->setParent(this);
    _content->setGeometry(rect());
    _content->show();
    if (_fields.online) {
        if (!_dot) {
            _dot = new OnlineDot(this);
            const int edge = qRound(kDotShare * _fields.size);
            _dot->setGeometry(width() - edge, height() - edge, edge, edge);
        }
        // The dot outlives rebuilds, while new content is stacked above its older siblings, so it
        // has to be raised each time.
        _dot->raise();
        _dot->show();
    }
}

// --- MovingAvatar ---

QSet<MovingAvatar *> MovingAvatar::_slots;
QSet<MovingAvatar *> MovingAvatar::_all;

MovingAvatar::MovingAvatar(PictureSources &sources, QWidget *still, PublicPicture *moving, QWidget *parent)
    : QWidget(parent), _sources(sources), _still(still), _moving(moving) {
    _still->setParent(this);
    _moving->setParent(this);
    // Puts the views in the state that _showsMoving = false stands for; _show(false) returns early
    // and would not do it.
    _moving->setPlay(false);
    _moving->hide();
    _all.insert(this);
    _follow();
}

MovingAvatar::~MovingAvatar() {
    _all.remove(this);
    _drop();
}

void MovingAvatar::resizeEvent(QResizeEvent *) {
    _still->setGeometry(rect());
    _moving->setGeometry(rect());
}

bool MovingAvatar::event(QEvent *event) {
    const bool result = QWidget::event(event);
    switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::Show:
        _follow();
        break;
    // A hidden avatar gives its slot back at once, so that one still on screen can move.
    case QEvent::Hide:
        _drop();
        _show(false);
        break;
    default:
        break;
    }
    return result;
}

void MovingAvatar::_follow() {
    QAbstractScrollArea *scroll = nullptr;
    for (QWidget *at = parentWidget(); at && !scroll; at = at->parentWidget()) {
        scroll = qobject_cast<QAbstractScrollArea *>(at);
    }
    // Reparenting may put the avatar into another scroll view. The old bars are disconnected
    // first, so that their scrolling no longer triggers looks here.
    if (scroll != _scroll) {
        if (_scroll) {
            _scroll->verticalScrollBar()->disconnect(this);
            _scroll->horizontalScrollBar()->disconnect(this);
        }
        _scroll = scroll;
        if (scroll) {
            connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &MovingAvatar::_sync);
            connect(scroll->horizontalScrollBar(), &QScrollBar::valueChanged, this, &MovingAvatar::_sync);
        }
    }
    _sync();
}

void MovingAvatar::_sync() {
    // An invisible avatar needs no look, as its Show event comes back here through _follow().
    if (_syncScheduled || !isVisible()) {
        return;
    }
    _syncScheduled = true;
    // Several causes within one turn of the event loop lead to one look.
    QTimer::singleShot(0, this, [this] {
        _syncScheduled = false;
        _apply();
    });
}

void MovingAvatar::_apply() {
    if (!_sources.client().prefs().autoplayCircles() || !_visible()) {
        _drop();
        _show(false);
        return;
    }
    // With all three slots taken the avatar stays still and does not queue; the next _drop() by a
    // holder makes it look again, and whichever avatar looks first gets the slot.
    if (!_holdsSlot && _slots.size() >= kSlots) {
        _show(false);
        return;
    }
    if (!_holdsSlot) {
        _slots.insert(this);
        _holdsSlot = true;
    }
    _show(true);
}

void MovingAvatar::_drop() {
    // Only a real release may wake the others. Without this check, avatars that are not allowed to
    // move would wake each other without end, since each of their looks calls _drop().
    if (!_holdsSlot) {
        return;
    }
    _holdsSlot = false;
    _slots.remove(this);
    for (MovingAvatar *other : std::as_const(_all)) {
        if (other != this) {
            // _sync() merely schedules a look, so neither set changes during this loop.
            other->_sync();
        }
    }
}

bool MovingAvatar::_visible() {
    if (!_scroll) {
        return true;
    }
    QWidget *viewport = _scroll->viewport();
    const bool laidOut = isVisible() && !size().isEmpty() && viewport->isVisible() && !viewport->size().isEmpty();
    if (laidOut) {
        _rechecks = 0;
        // Both rectangles are brought into window coordinates, so their intersection is the part
        // of the avatar inside the viewport.
        const QRect own(mapTo(window(), QPoint(0, 0)), size());
        const QRect view(viewport->mapTo(window(), QPoint(0, 0)), viewport->size());
        const QRect seen = own & view;
        // Half the height must show, but any width will do: of 40 rows, 20 visible pass (20 × 2 >=
        // 40) and 19 do not.
        return seen.width() > 0 && seen.height() * 2 >= own.height();
    }
    // Before layout the sizes may still be empty and no scroll event need follow, so the look is
    // repeated on later turns. The limit stops an avatar that never gets a size from polling
    // forever; a successful layout resets the count.
    if (_rechecks < kMaxRechecks && !_recheckScheduled) {
        _recheckScheduled = true;
        ++_rechecks;
        QTimer::singleShot(0, this, [this] {
            _recheckScheduled = false;
            _sync();
        });
    }
    return false;
}

void MovingAvatar::_show(bool moving) {
    // Repeated looks with the same outcome must leave the playback alone.
    if (_showsMoving == moving) {
        return;
    }
    _showsMoving = moving;
    _moving->setVisible(moving);
    _moving->setPlay(moving);
    _still->setVisible(!moving);
}

// --- SavedMessagesAvatar ---

SavedMessagesAvatar::SavedMessagesAvatar(double size, QWidget *parent) : QWidget(parent), _size(size) {
    const int edge = static_cast<int>(std::ceil(size));
    setFixedSize(edge, edge);
}

QSize SavedMessagesAvatar::sizeHint() const {
    return size();
}

void SavedMessagesAvatar::paintEvent(QPaintEvent *) {
    const AppTheme &theme = ThemeManager::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(theme.scheme.primary));
    // Uses the exact size, not the rounded-up widget: size 40.5 gives a 41 pixel widget with a
    // 40.5 pixel circle.
    const QRectF box(0, 0, _size, _size);
    painter.drawEllipse(box);
    // At size 40 the bookmark is 21.6 wide and starts 9.2 from the left and top edges.
    const double mark = kBookmarkShare * _size;
    Glyphs::bookmark().paint(painter, QRectF(box.center().x() - mark / 2, box.center().y() - mark / 2, mark, mark),
                             Qt::white);
}

} // namespace tazu
