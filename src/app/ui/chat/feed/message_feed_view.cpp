/*
 * Shows one chat as a list that lays out and paints just the rows near the viewport. Model signals
 * end in _derive, which turns the thread's messages into _rows and hands their keys and rough
 * heights to _layout; _relayout then measures the visible rows, places their live widgets, drops
 * far ones and syncs the hidden scroll bar. _rows runs oldest first while _layout counts from the
 * newest, so the two indices are converted throughout. Row state, motion and tints live in hashes
 * by row key, and callbacks look rows up again by key because a row can be made anew at any
 * derive.
 */
#include "app/ui/chat/feed/message_feed_view.h"

#include "app/look/appearance.h"
#include "app/state/chats_model.h"
#include "app/state/groups_model.h"
#include "app/state/tazu_client.h"
#include "app/state/users_model.h"
#include "app/ui/chat/feed/feed_delegate.h"
#include "app/ui/chat/feed/feed_row_state.h"
#include "app/ui/chat/feed/row_motion.h"
#include "app/ui/chat/feed/swipe_gestures.h"
#include "app/ui/chat/stickers/sticker_sheet.h"
#include "app/ui/kit/animation.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/spinner.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/nav/person_routes.h"
#include "app/ui/nav/providers.h"
#include "app/ui/widgets/bubble/message_bubble.h"
#include "app/ui/widgets/bubble/message_text.h"
#include "app/ui/widgets/bubble/reaction_tint.h"
#include "app/ui/widgets/profile/mini_profile.h"
#include "util/detached.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>
#include <QTextDocument>
#include <QToolTip>

namespace tazu {

namespace {

// Shares one key list with the message rows, so no row may have this key. Its layout index, when
// present, equals _rows.size(), which is why an index is checked against that size before it is
// used on _rows.
const QString kLoaderKey = QStringLiteral("history-loader");
const QString kSavedTitle = QStringLiteral("Избранное");
const QString kSavedText = QStringLiteral(
    "Храни здесь заметки, ссылки, фото и файлы. Они синхронизируются между твоими устройствами и защищены "
    "сквозным шифрованием.");
const QString kSecureTitle = QStringLiteral("Сквозное шифрование");
const QString kSecureText = QStringLiteral(
    "Сообщения и звонки шифруются на ваших устройствах — сервер видит только шифровку. Код безопасности, "
    "чтобы убедиться, что посередине никого нет, — в профиле.");

// The loader row: a 20 px spinner with 12 px around it.
constexpr int kLoaderSpinner = 20;
// Comes to 20 + 24 = 44, which lets _relayout set the spinner 12 px below the top of its row.
constexpr double kLoaderHeight = kLoaderSpinner + 2 * 12;
constexpr int kSpinner = 28;
// The end-to-end notice.
constexpr double kEmptyMaxWidth = 300;
constexpr double kEmptyMargin = 24;
constexpr double kEmptyPadding = 18;
constexpr double kEmptyOpacity = 0.22;
constexpr double kEmptyRadius = 16;
constexpr int kEmptyIcon = 36;
constexpr double kEmptyIconGap = 10;
constexpr int kEmptyTitlePx = 16;
constexpr double kEmptyTitleGap = 6;
constexpr int kEmptyTextPx = 14;
constexpr double kEmptyLineHeight = 1.35;
constexpr double kLinesOpacity = 0.9;
// One wheel notch.
constexpr int kScrollStep = 40;
// A rough height for a row not yet measured.
constexpr double kEstimateBase = 44;
constexpr double kEstimatePerLine = 20;
constexpr double kEstimateCharsPerLine = 40;
constexpr double kEstimateMedia = 200;
constexpr double kEstimateDay = 34;

// A flat height for media, else a base plus whole lines of 40 characters. A text of 100 characters
// under a day header gives 34 + 44 + 20 * floor(2.5) = 118. The guess holds until _relayout or
// _motionFrame sets a real height.
double estimate(const FeedRow &row) {
    double h = row.dayHeader ? kEstimateDay : 0;
    if (row.head->content && row.head->media()) {
        return h + kEstimateMedia;
    }
    const qsizetype chars = row.head->content ? row.head->content->text().size() : 0;
    return h + kEstimateBase + kEstimatePerLine * std::floor(double(chars) / kEstimateCharsPerLine);
}

} // namespace

MessageFeedView::MessageFeedView(Providers &providers, FeedDelegate &delegate, qint64 chatId, QWidget *parent)
    : QAbstractScrollArea(parent), _providers(providers), _delegate(delegate), _chatId(chatId),
      _deriveTimer(new QTimer(this)), _longPress(new QTimer(this)), _toBottom(new Animation(this)),
      _spinner(new Spinner(kSpinner, viewport())), _loader(new Spinner(kLoaderSpinner, viewport())) {
    // A function-local static runs its initialiser once per process, so the factory is installed
    // once however many feeds are opened.
    static const bool accessible = [] {
        QAccessible::installFactory(feedAccessibleFactory);
        return true;
    }();
    (void)accessible;
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The wheel and the jump button move it; no bar takes room beside the rows.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Taken by a click only; the keys it gets go to the composer.
    setFocusPolicy(Qt::ClickFocus);
    viewport()->setFocusPolicy(Qt::ClickFocus);
    viewport()->setMouseTracking(true);
    // Fingers, pens and trackpads swipe rows; the mouse never does.
    viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
    // The gestures reach rows through these callbacks alone. The first names the row under a
    // point, with an empty key for the loader or no row; the second gives that row's swipe, null
    // when it has none; the third scrolls, stopping a running jump to the bottom first so the two
    // do not fight over the offset.
    _gestures = new SwipeGestures(
        [this](QPointF point) {
            const std::optional<int> i = _layout.indexAt(point.y());
            return i && *i < _rows.size() ? _layout.keys()[*i] : QString();
        },
        [this](const QString &key) -> SwipeToReply * {
            RowMotion *motion = rowMotion(key);
            return motion ? motion->swipe.get() : nullptr;
        },
        [this](double dy) {
            _toBottom->stop();
            _setOffset(_layout.offset() + dy);
        },
        this);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAttribute(Qt::WA_TranslucentBackground);
    _spinner->hide();
    _loader->hide();
    _deriveTimer->setSingleShot(true);
    // Zero fires on the next turn of the event loop, so a burst of model signals is answered by
    // one _derive.
    _deriveTimer->setInterval(0);
    connect(_deriveTimer, &QTimer::timeout, this, &MessageFeedView::_derive);
    _longPress->setSingleShot(true);
    _longPress->setInterval(kit::kLongPress);
    connect(_longPress, &QTimer::timeout, this, [this] {
        // The row is looked up when the timer fires, not when the press began: it may have been
        // made again or dropped since.
        if (FeedRowState *state = rowState(_pressKey); state && state->bubble()) {
            state->bubble()->longPress();
        }
    });
    TazuClient &client = providers.client();
    // The user map is dropped at once and built again on the next knownUsers() call, while the
    // rows wait for the timer.
    const auto known = [this] {
        _known.reset();
        _schedule();
    };
    connect(&client.chats(), &ChatsModel::changed, this, known);
    connect(&client.users(), &UsersModel::changed, this, known);
    connect(&client.groups(), &GroupsModel::changed, this, known);
    connect(&providers.appearance(), &Appearance::changed, this, &MessageFeedView::_remakeRows);
    // Rows, tints and entrances take the motion switch as they are made: the
    // desktop's switch changes it without a change of appearance.
    connect(&Animation::motionSwitch(), &MotionSwitch::changed, this, [this] {
        // States go before tints because a bubble holds its tint by bare pointer.
        _states.clear();
        _tints.clear();
        _motion.clear();
        _remakeRows();
    });
    _derive();
}

MessageFeedView::~MessageFeedView() {
    // Live bodies are children of the viewport; they go with their rows first.
    _states.clear();
    _motion.clear();
}

// The layout gets the insets for its rows; the copies kept here centre the loading spinner and the
// empty notice in the room left between them.
void MessageFeedView::setInsets(int top, int bottom) {
    _insetTop = top;
    _insetBottom = bottom;
    _layout.setInsets(top, bottom);
    _relayout();
}

// Makes the list afresh around the row with this key. If _derive finds no such row the anchor
// falls back to the newest one, yet the key stays set, so the list does not stick to the bottom
// and the jump button shows.
void MessageFeedView::anchorOn(const QString &key, std::optional<qint64> highlightId) {
    _jumpKey = key;
    _highlightId = highlightId;
    _rebuild();
}

// Offset 0 is the newest row only while nothing is anchored, so that case is a plain animation to
// 0. With an anchor set, 0 lies at the anchored row instead; the anchor is dropped and the list
// rebuilt from the newest row.
void MessageFeedView::toBottom() {
    if (!_jumpKey) {
        _toBottom->start(_layout.offset(), 0, kToBottom, Curve::easeOut, [this](double value) { _setOffset(value); });
        return;
    }
    _jumpKey.reset();
    _highlightId.reset();
    _rebuild();
}

// Returns false for an unknown key, the loader or a row that takes no reply, and calls the
// delegate in the remaining case. A finished swipe comes here too, through the callback set in
// _syncMotion.
bool MessageFeedView::reply(const QString &key) {
    const std::optional<int> i = _layout.findIndex(key);
    if (!i || *i >= _rows.size() || !_rows[_rows.size() - 1 - *i].canReply) {
        return false;
    }
    _delegate.feedReply(_rows[_rows.size() - 1 - *i].head);
    return true;
}

void MessageFeedView::_rebuild() {
    // A new anchor is a new list: the offset starts afresh and row state goes.
    _replace = true;
    _states.clear();
    _toBottom->stop();
    _derive();
}

// Runs a waiting derive now, for a caller that needs rows matching the models before the event
// loop turns. Does nothing when none is waiting.
void MessageFeedView::flush() {
    if (_deriveTimer->isActive()) {
        _deriveTimer->stop();
        _derive();
    }
}

void MessageFeedView::_schedule() {
    if (!_deriveTimer->isActive()) {
        _deriveTimer->start();
    }
}

// Reads the models into _input, derives the rows from it and brings the layout and the kept row
// states into line. It stops the timer first, so a direct call also answers a pending _schedule().
void MessageFeedView::_derive() {
    _deriveTimer->stop();
    ++_derives;
    TazuClient &client = _providers.client();
    ChatsModel &chats = client.chats();
    const std::optional<ChatDto> chat = chats.byId(_chatId);
    // A gone chat shows nothing; a cleared account gives a new thread.
    std::shared_ptr<ChatThread> thread = chat ? chats.sharedThread(_chatId) : nullptr;
    // Compared by pointer: another thread object means that the anchor, highlight, selection and
    // known entrances belong to a list that is gone, so all of them start over.
    if (thread != _thread) {
        _thread = std::move(thread);
        _jumpKey.reset();
        _highlightId.reset();
        _entrance = {};
        _selection.reset();
        _states.clear();
        _replace = true;
    }
    const std::optional<MeDto> &me = client.me();
    _input.messages = _thread ? _thread->messages : QList<FeedInput::Message>();
    _input.chat = chat;
    _input.myId = me ? me->user.id : 0;
    _input.myName = me ? me->user.displayName : QString();
    _input.saved = chats.isSaved(chat);
    _input.canSend = chat && chats.canSend(_chatId);
    _input.canPost = chat && chat->canPost();
    _input.style = _providers.appearance().chatStyle();
    UsersModel &users = client.users();
    _input.cached = [&users](qint64 id) { return users.cached(id); };
    _input.highlightId = _highlightId;
    // Done before _relayout makes any new row, since _syncMotion asks _entrance whether a message
    // is new.
    if (_thread && _thread->loaded) {
        _entrance.setBaseline(_thread->lastServerId());
    }
    _rows = deriveRows(_input);
    _hasLoader = _thread && _thread->loaded && _thread->hasMore && !_rows.isEmpty();

    // The layout wants the newest row first. With n = 5, index 0 is _rows[4] and index 4 is
    // _rows[0]; the loader, if there is one, follows at index 5, above the oldest row.
    const qsizetype n = _rows.size();
    QList<QString> keys;
    std::vector<double> estimates;
    keys.reserve(n + 1);
    estimates.reserve(size_t(n + 1));
    for (qsizetype i = 0; i < n; ++i) {
        const FeedRow &row = _rows[n - 1 - i];
        keys.append(row.key);
        estimates.push_back(estimate(row));
    }
    if (_hasLoader) {
        keys.append(kLoaderKey);
        estimates.push_back(kLoaderHeight);
    }
    int anchor = 0;
    if (_jumpKey) {
        // Turns a position in _rows into a layout index: with n = 50, position 10 becomes 39. A
        // key no longer among the rows leaves the anchor at 0.
        if (const std::optional<qsizetype> a = positionOf(_rows, *_jumpKey)) {
            anchor = int(n - *a - 1);
        }
    }
    // Taken before the keys are moved into the layout. It is true for a shorter list as well as a
    // longer one.
    const bool grew = keys.size() != _layout.count();
    if (_replace) {
        _replace = false;
        _layout.reset(std::move(keys), std::move(estimates), anchor);
    } else {
        // The view follows new messages only when it already rests at the bottom, within half a
        // pixel. An anchored list or a running jump keeps its own place.
        const bool stick = !_jumpKey && _layout.offset() <= 0.5 && !_toBottom->isRunning();
        _layout.update(std::move(keys), std::move(estimates), anchor, stick);
    }
    if (grew) {
        // A new page may leave the view near the top still: it may ask again.
        _nearTop = false;
    }
    // A row that shows something new is made again, and measured again.
    QList<int> remade;
    // Drops each state whose row has left or whose signature differs. The indices are gathered
    // first and measured after the loop, because _rowHeight makes a new state and would insert
    // into the hash being walked here.
    for (auto it = _states.begin(); it != _states.end();) {
        const std::optional<int> i = _layout.findIndex(it.key());
        if (!i || *i >= n || rowSignature(_rows[n - 1 - *i]) != it.value()->signature()) {
            if (i && *i < n) {
                remade.append(*i);
            }
            it = _states.erase(it);
        } else {
            ++it;
        }
    }
    for (const int i : remade) {
        _layout.setHeight(i, _rowHeight(i));
    }
    _relayout();
}

// Finds the state of the row at a layout index, making it on first need, and returns it laid out
// at the current viewport width. The index must be that of a row and never the loader's, which has
// no entry in _rows. The reference is good until the key leaves _states.
FeedRowState &MessageFeedView::_state(int index) {
    const QString &key = _layout.keys()[index];
    std::shared_ptr<FeedRowState> &slot = _states[key];
    if (!slot) {
        const FeedRow &row = _rows[_rows.size() - 1 - index];
        const bool lines = _input.style.layout == ChatLayout::lines;
        FeedRowState::Frame frame;
        frame.input = &_input;
        frame.actions = this;
        frame.lines = lines;
        frame.maxWidth = maxBubbleWidth(viewport()->width(), _input.style.layout);
        frame.avatarColumn = !lines && _input.chat && _input.chat->isGroup() && _input.style.groupAvatars;
        const AppTheme &theme = ThemeManager::of(this);
        frame.primary = theme.scheme.primary;
        frame.bubbleIn = theme.colors.bubbleIn;
        frame.motion = _motionOn();
        slot = std::make_shared<FeedRowState>(row, frame, BubbleLook::of(theme));
        slot->setResized([this, key] { _motionFrame(key); });
        if (MessageBubble *bubble = slot->bubble()) {
            bubble->setRepaint([this] { viewport()->update(); });
            if (bubble->reactions()) {
                // Kept by row key apart from the state, so a row made again before the next
                // pruning in _relayout picks up the tint it had instead of starting another.
                std::shared_ptr<ReactionTint> &tint = _tints[key];
                if (!tint) {
                    tint = std::make_shared<ReactionTint>(_input.style.animations && !Animation::reducedMotion(),
                                                          [this] { viewport()->update(); });
                }
                bubble->setReactionTint(tint.get());
            }
        }
        // Only for a state just made: a change of vanishing or of canReply reaches the motion when
        // the row is made again.
        _syncMotion(row);
    }
    // A row asked for again at the same width costs no second layout here, and _layoutsMade counts
    // just the ones this method makes.
    if (slot->width() != viewport()->width()) {
        ++_layoutsMade;
        slot->layout(viewport()->width());
    }
    return *slot;
}

// Throws away the states but leaves the new rows to the timer. A paint that comes first is still
// served, since _state makes what it needs.
void MessageFeedView::_remakeRows() {
    _states.clear();
    _layout.remeasure();
    _schedule();
}

bool MessageFeedView::_motionOn() const {
    return _input.style.animations && !Animation::reducedMotion();
}

// Brings the row's motions into line with the row. They are kept by key and outlive its state, so
// making a row again does not restart an entrance or a swipe already under way.
void MessageFeedView::_syncMotion(const FeedRow &row) {
    if (row.kind != FeedRow::Kind::message) {
        return;
    }
    std::shared_ptr<RowMotion> &motion = _motion[row.key];
    if (!motion) {
        motion = std::make_shared<RowMotion>();
    }
    const QString key = row.key;
    const auto frame = [this, key] { _motionFrame(key); };
    // A vanishing row can no longer be swiped. With motion on it gets its break-up once; with
    // motion off it gets none and stays at its other height until the thread lets go of the
    // message.
    if (row.head->vanishing) {
        RowMotion::drop(motion->swipe);
        if (_motionOn() && !motion->vanish) {
            motion->vanish = std::make_unique<MessageVanish>([this, key] { return _captureOf(key); }, frame, this);
        }
        return;
    }
    // Made even when nothing is to be animated. Its presence marks the entrance as settled, so
    // _entrance is not asked about this row again while its motion is kept.
    if (!motion->appear) {
        const bool animate = _motionOn() && _entrance.isNew(*row.head, row.key);
        const bool fromRight = row.mine && _input.style.layout == ChatLayout::bubbles;
        motion->appear = std::make_unique<MessageAppear>(animate, fromRight, frame, this);
    }
    if (!row.canReply) {
        RowMotion::drop(motion->swipe);
    } else if (!motion->swipe) {
        motion->swipe = std::make_unique<SwipeToReply>([this, key] { reply(key); }, frame, this);
    }
}

// The height the row takes in the layout at this moment, which during an entrance or a break-up
// differs from its full height. _state comes first because it may create the very motion looked up
// after it.
double MessageFeedView::_rowHeight(int index) {
    const double full = _state(index).layout(viewport()->width());
    const RowMotion *motion = rowMotion(_layout.keys()[index]);
    if (!motion) {
        return full;
    }
    // A break-up wins over the entrance, which may still be there from when the row arrived.
    if (motion->vanish) {
        return motion->vanish->height(full);
    }
    return motion->appear ? motion->appear->slot(full) : full;
}

// Called for each frame of a row's motion and when the row's own size changes. Without a state the
// call is dropped, so a late frame does not bring back a row that has scrolled away.
void MessageFeedView::_motionFrame(const QString &key) {
    const std::optional<int> i = _layout.findIndex(key);
    if (!i || *i >= _rows.size() || !_states.contains(key)) {
        return;
    }
    _layout.setHeight(*i, _rowHeight(*i));
    _relayout();
}

// Gathers what a break-up needs to draw the row as a picture: size, pixel ratio and a paint
// function. Gives nothing while the viewport is hidden or the row has no state. The paint function
// holds the state by bare pointer, so it is good only while _states keeps this row.
std::optional<MessageVanish::Source> MessageFeedView::_captureOf(const QString &key) {
    const std::optional<int> i = _layout.findIndex(key);
    FeedRowState *state = rowState(key);
    if (!viewport()->isVisible() || !i || !state) {
        return std::nullopt;
    }
    MessageVanish::Source source;
    const double width = viewport()->width();
    source.size = QSizeF(width, state->layout(width));
    source.devicePixelRatio = viewport()->devicePixelRatioF();
    // Live bodies sit in viewport coordinates and the picture starts at the row's own corner, so
    // the row's top is taken off: a body at y 340 in a row whose top is 300 is drawn at y 40.
    const QPoint top(0, qRound(_layout.top(*i)));
    source.paint = [state, top, size = source.size](QPainter &painter) {
        painter.setRenderHint(QPainter::Antialiasing);
        state->paint(painter, QRectF(QPointF(), size));
        // Pictures and avatars are widgets of their own over the row.
        for (const auto &body : state->liveBodies()) {
            if (body && body->isVisible()) {
                body->render(&painter, body->pos() - top, QRegion(), QWidget::DrawChildren);
            }
        }
        return true;
    };
    return source;
}

RowMotion *MessageFeedView::rowMotion(const QString &key) const {
    const auto it = _motion.constFind(key);
    return it == _motion.constEnd() ? nullptr : it->get();
}

// Settles everything that hangs on the offset, the viewport or a row height, and so must follow a
// change to any of them. Heights come first, then widgets, then pruning, and last the bar and the
// scroll checks, which need the final extents.
void MessageFeedView::_relayout() {
    _layout.setViewport(viewport()->height());
    const int width = viewport()->width();
    const int loader = _hasLoader ? _layout.count() - 1 : -1;
    // A measured height replacing a guess can bring other rows into view, so the visible range is
    // asked for again until a pass measures nothing new. The cap of 16 bounds the work if heights
    // keep shifting the range.
    for (int pass = 0; pass < 16; ++pass) {
        const auto [first, last] = _layout.visible();
        bool changed = false;
        for (int i = first; i <= last; ++i) {
            if (!_layout.measured(i)) {
                _layout.setHeight(i, i == loader ? kLoaderHeight : _rowHeight(i));
                changed = true;
            }
        }
        if (!changed) {
            break;
        }
    }
    const auto [first, last] = _layout.visible();
    // Rows that had grown with a round video and are back at their made size.
    QStringList shrunk;
    for (auto it = _states.begin(); it != _states.end();) {
        const std::optional<int> i = _layout.findIndex(it.key());
        // States are kept for kKeptAround rows beyond each edge of the view, so a short scroll
        // back does not make them again.
        if (!i || *i < first - kKeptAround || *i > last + kKeptAround) {
            if (i && it.value()->playsSound()) {
                // Far away, and still heard: the row keeps its round video until the sound ends.
                (void)it.value()->leaveScreen();
                ++it;
                continue;
            }
            if (it.value()->dropLive()) {
                shrunk.append(it.key());
            }
            it = _states.erase(it);
            continue;
        }
        const RowMotion *motion = rowMotion(it.key());
        // Widgets cannot follow an entrance or a break-up; they show once it is over.
        const bool moving = motion && ((motion->appear && motion->appear->running()) ||
                                       (motion->vanish && motion->vanish->started()));
        // A visible row's widgets are moved along with its swipe offset; a row off screen or in
        // motion has them put away by leaveScreen().
        if (*i >= first && *i <= last && !moving) {
            const double left = motion && motion->swipe ? motion->swipe->offset() : 0;
            it.value()->showLive(_providers, viewport(), left, _layout.top(*i));
        } else if (it.value()->leaveScreen()) {
            shrunk.append(it.key());
        }
        ++it;
    }
    // The lost height shifts the visible range, so the whole layout runs again. The return keeps
    // the steps below from working with the old first and last.
    if (!shrunk.isEmpty()) {
        for (const QString &key : shrunk) {
            if (const std::optional<int> i = _layout.findIndex(key)) {
                _layout.setHeight(*i, _rowHeight(*i));
            }
        }
        _relayout();
        return;
    }
    for (auto it = _motion.begin(); it != _motion.end();) {
        const std::optional<int> i = _layout.findIndex(it.key());
        // A row that left drops its motion: a capture not yet made is never made.
        if (!i || *i < first - kKeptAround || *i > last + kKeptAround) {
            it = _motion.erase(it);
        } else {
            ++it;
        }
    }
    // After the states are dropped, never before: bubbles point at these tints.
    _tints.removeIf([this](const auto &tint) { return !_states.contains(tint.key()); });
    const bool loading = _thread && !_thread->loaded && _thread->loading;
    _spinner->setVisible(loading);
    // Centred between the insets rather than in the viewport: with a height of 800 and insets of
    // 60 and 80, the top is 60 + (800 - 60 - 80 - 28) / 2 = 376.
    _spinner->move((viewport()->width() - kSpinner) / 2,
                   _insetTop + (viewport()->height() - _insetTop - _insetBottom - kSpinner) / 2);
    const bool loaderOn = loader >= 0 && loader >= first && loader <= last;
    _loader->setVisible(loaderOn);
    if (loaderOn) {
        _loader->move((width - kLoaderSpinner) / 2, qRound(_layout.top(loader) + (kLoaderHeight - kLoaderSpinner) / 2));
    }
    _syncBar();
    viewport()->update();
    _onScroll();
}

// The bar runs downwards from the oldest message while the offset grows upwards, so one is the
// other taken from maxExtent. With extents -300 to 1700 and offset 0, the range is 0 to 2000 and
// the value 1700. _syncing makes scrollContentsBy ignore these changes; otherwise each frame of
// the jump animation would stop itself there and write the rounded value back.
void MessageFeedView::_syncBar() {
    _syncing = true;
    QScrollBar *bar = verticalScrollBar();
    const double span = _layout.maxExtent() - _layout.minExtent();
    bar->setRange(0, qCeil(span));
    bar->setPageStep(qMax(1, viewport()->height()));
    bar->setSingleStep(kScrollStep);
    bar->setValue(qRound(_layout.maxExtent() - _layout.offset()));
    _syncing = false;
}

// Reached when the hidden bar is moved, as by the wheel. The deltas are not used; the offset is
// read back from the bar's value, so 1500 with a maxExtent of 1700 gives 200. Scrolling by hand
// ends a running jump to the bottom.
void MessageFeedView::scrollContentsBy(int, int) {
    if (_syncing) {
        return;
    }
    _toBottom->stop();
    _layout.setOffset(_layout.maxExtent() - verticalScrollBar()->value());
    _relayout();
}

void MessageFeedView::_setOffset(double offset) {
    _layout.setOffset(offset);
    _relayout();
}

// Asks for older messages when the view comes near the top, and tells the delegate when the jump
// button should appear or go. Both act on a change, since this runs after every relayout.
void MessageFeedView::_onScroll() {
    if (_thread && _thread->loaded && _layout.count() > 0) {
        const bool near = _layout.offset() > _layout.maxExtent() - kLoadOlderWithin;
        // One request for each time the top is neared. _nearTop stays set until the view moves
        // away or _derive sees a new row count, so a page too short to push the top away leads to
        // the next request.
        if (near && !_nearTop) {
            startDetached(_providers.client().chats().loadOlder(_chatId), QStringLiteral("loadOlder"));
        }
        _nearTop = near;
    }
    const bool jump = _jumpKey.has_value() || _layout.offset() > kJumpBeyond;
    if (jump != _showJump) {
        _showJump = jump;
        _delegate.feedJumpChanged(jump);
    }
}

qsizetype MessageFeedView::liveRows() const {
    qsizetype n = 0;
    for (const auto &state : _states) {
        n += state->live() ? 1 : 0;
    }
    return n;
}

bool MessageFeedView::loaderShown() const {
    return _hasLoader;
}

// The row's box in viewport coordinates, or nothing when the row is unknown or out of view.
std::optional<QRectF> MessageFeedView::rowBox(const QString &key) const {
    const std::optional<int> i = _layout.findIndex(key);
    if (!i) {
        return std::nullopt;
    }
    const auto [first, last] = _layout.visible();
    if (*i < first || *i > last) {
        return std::nullopt;
    }
    return QRectF(0, _layout.top(*i), viewport()->width(), _layout.height(*i));
}

ReactionTint *MessageFeedView::reactionTint(const QString &key) const {
    return _tints.value(key).get();
}

FeedRowState *MessageFeedView::rowState(const QString &key) const {
    const auto it = _states.constFind(key);
    return it == _states.constEnd() ? nullptr : it->get();
}

// Built on first need from the models and the derived messages, then kept until chats, users or
// groups change. Two calls in a row therefore return the same hash, which onMentionTap relies on
// for its iterator.
const QHash<QString, UserPublic> &MessageFeedView::knownUsers() const {
    if (!_known) {
        TazuClient &client = _providers.client();
        KnownUsersInput input;
        if (client.me()) {
            input.me = client.me()->user;
        }
        input.chats = client.chats().chats();
        input.cached = _input.cached;
        GroupsModel &groups = client.groups();
        input.members = [&groups](qint64 chatId) -> std::optional<QList<GroupMemberDto>> {
            if (const std::optional<GroupDto> group = groups.info(chatId)) {
                return group->members;
            }
            return std::nullopt;
        };
        input.bans = [&groups](qint64 chatId) {
            const std::optional<GroupDto> group = groups.info(chatId);
            return group ? group->bans : QList<UserPublic>();
        };
        input.messages = _input.messages;
        _known = tazu::knownUsers(input);
    }
    return *_known;
}

QString MessageFeedView::accessibleTextAt(QPoint point) const {
    const std::optional<int> i = _layout.indexAt(point.y());
    if (!i || *i >= _rows.size()) {
        return {};
    }
    return rowText(_rows[_rows.size() - 1 - *i]);
}

// --- Painting ---

void MessageFeedView::paintEvent(QPaintEvent *event) {
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    if (_input.style.layout == ChatLayout::lines && !_rows.isEmpty()) {
        QColor back = QColor::fromRgba(ThemeManager::of(this).colors.bubbleIn);
        back.setAlphaF(float(kLinesOpacity));
        painter.fillRect(viewport()->rect(), back);
    }
    // The notice waits until loading is over, and a chat without a thread draws nothing at all.
    if (_rows.isEmpty()) {
        if (!_spinner->isVisible() && _thread) {
            _paintEmpty(painter);
        }
        return;
    }
    const QRectF clip = event->rect();
    const auto [first, last] = _layout.visible();
    const int loader = _hasLoader ? _layout.count() - 1 : -1;
    for (int i = first; i <= last; ++i) {
        if (i == loader) {
            continue;
        }
        const double top = _layout.top(i);
        // Makes the state if it was cleared since the last relayout, as after a theme change whose
        // derive is still waiting.
        FeedRowState &state = _state(i);
        painter.save();
        painter.translate(0, top);
        _paintRow(painter, state, clip.translated(0, -top));
        painter.restore();
    }
}

// Draws the row through its motions from the inside out: the row, then its swipe, then its
// entrance around both. A break-up takes the place of all that, so a vanishing row is drawn by it
// alone.
void MessageFeedView::_paintRow(QPainter &painter, FeedRowState &state, const QRectF &clip) {
    const auto row = [&state, clip](QPainter &p) { state.paint(p, clip); };
    RowMotion *motion = rowMotion(state.row().key);
    if (!motion) {
        row(painter);
        return;
    }
    const QSizeF size(state.width(), state.layout(state.width()));
    if (motion->vanish) {
        motion->vanish->paint(painter, row);
        motion->vanish->painted();
        return;
    }
    const auto swiped = [&](QPainter &p) {
        if (motion->swipe) {
            motion->swipe->paint(p, size, row);
        } else {
            row(p);
        }
    };
    if (motion->appear) {
        motion->appear->paint(painter, size, swiped);
    } else {
        swiped(painter);
    }
}

// A rounded box centred between the insets. Its height must be known before anything is drawn, so
// the text is measured first and wrapped a second time when painted.
void MessageFeedView::_paintEmpty(QPainter &painter) const {
    const bool saved = _input.saved;
    const QRectF area = QRectF(viewport()->rect()).adjusted(0, _insetTop, 0, -_insetBottom);
    // In an area 320 wide the box is min(300, 320 - 48) = 272 and the text gets 272 - 36 = 236.
    // The lower bound of 1 below keeps the text width positive in a very narrow view.
    const double width = std::min(kEmptyMaxWidth, area.width() - 2 * kEmptyMargin);
    const double inner = std::max(1.0, width - 2 * kEmptyPadding);
    QFont titleFont = kit::font(kEmptyTitlePx, QFont::Medium);
    QFont textFont = kit::font(kEmptyTextPx);
    const QFontMetricsF titleMetrics(titleFont);
    const QFontMetricsF textMetrics(textFont);
    const QString &text = saved ? kSavedText : kSecureText;
    const double lineHeight = textMetrics.height() * kEmptyLineHeight;
    // Word wrap at the box's width, counted by lines of the scaled height.
    const QRectF textBox = textMetrics.boundingRect(QRectF(0, 0, inner, 1e6), Qt::AlignHCenter | Qt::TextWordWrap, text);
    // The wrapped height divided by the font's own line height gives the line count, which is then
    // multiplied by the taller lineHeight to make the box fit.
    const double lines = std::max(1.0, std::round(textBox.height() / textMetrics.height()));
    const double height = 2 * kEmptyPadding + kEmptyIcon + kEmptyIconGap + titleMetrics.height() + kEmptyTitleGap +
                          lines * lineHeight;
    const QRectF box(area.center().x() - width / 2, area.center().y() - height / 2, width, height);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, qRound(255 * kEmptyOpacity)));
    painter.drawRoundedRect(box, kEmptyRadius, kEmptyRadius);
    painter.setPen(Qt::white);
    double y = box.top() + kEmptyPadding;
    const QRectF icon(box.center().x() - kEmptyIcon / 2.0, y, kEmptyIcon, kEmptyIcon);
    QPen pen(Qt::white, 2.5);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    if (saved) {
        // A bookmark.
        QPainterPath path;
        const QRectF b = icon.adjusted(8, 4, -8, -4);
        path.moveTo(b.topLeft());
        path.lineTo(b.topRight());
        path.lineTo(b.bottomRight());
        // The notch: its tip stands 28% of the height above the bottom edge, halfway across.
        path.lineTo(b.center().x(), b.bottom() - b.height() * 0.28);
        path.lineTo(b.bottomLeft());
        path.closeSubpath();
        painter.drawPath(path);
    } else {
        // A padlock.
        const QRectF body = icon.adjusted(6, 15, -6, -3);
        painter.drawRoundedRect(body, 3, 3);
        const QRectF shackle(body.left() + 5, icon.top() + 3, body.width() - 10, 24);
        // Qt counts angles in sixteenths of a degree, counterclockwise from three o'clock, so this
        // is the upper half of the ellipse. In the 36 px icon it spans 3 to 27 and ends at 15,
        // where the padlock's body begins.
        painter.drawArc(shackle, 0, 180 * 16);
        painter.drawLine(QPointF(shackle.left(), shackle.center().y()), QPointF(shackle.left(), body.top()));
        painter.drawLine(QPointF(shackle.right(), shackle.center().y()), QPointF(shackle.right(), body.top()));
    }
    y += kEmptyIcon + kEmptyIconGap;
    painter.setPen(Qt::white);
    painter.setFont(titleFont);
    painter.drawText(QRectF(box.left() + kEmptyPadding, y, inner, titleMetrics.height()), Qt::AlignHCenter,
                     saved ? kSavedTitle : kSecureTitle);
    y += titleMetrics.height() + kEmptyTitleGap;
    painter.setFont(textFont);
    // Line by line, so the line height is the one asked for.
    const QStringList words = text.split(QLatin1Char(' '));
    QString line;
    const auto flush = [&](const QString &out) {
        painter.drawText(QRectF(box.left() + kEmptyPadding, y, inner, lineHeight), Qt::AlignCenter, out);
        y += lineHeight;
    };
    for (const QString &word : words) {
        const QString candidate = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        // A word that does not fit starts the next line. A single word wider than the box still
        // gets a line of its own, since an empty line is never flushed.
        if (!line.isEmpty() && textMetrics.horizontalAdvance(candidate) > inner) {
            flush(line);
            line = word;
        } else {
            line = candidate;
        }
    }
    if (!line.isEmpty()) {
        flush(line);
    }
    painter.restore();
}

void MessageFeedView::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    _relayout();
}

void MessageFeedView::changeEvent(QEvent *event) {
    if (event->type() == QEvent::PaletteChange) {
        // A state takes its colours from the theme when it is made, so a new palette needs new
        // states. Heights are measured again with them.
        _states.clear();
        _layout.remeasure();
        _schedule();
    }
    QAbstractScrollArea::changeEvent(event);
}

bool MessageFeedView::viewportEvent(QEvent *event) {
    // Gestures see the event first; one they take reaches neither the scroll area nor the mouse
    // handlers below.
    if (_gestures && _gestures->handle(event)) {
        event->accept();
        return true;
    }
    if (event->type() == QEvent::Resize) {
        // The base class goes first, as it passes the event on to resizeEvent; the states are then
        // made afresh for the new width.
        const bool handled = QAbstractScrollArea::viewportEvent(event);
        // Every row is laid out again at the new width; measured heights are kept as estimates.
        _states.clear();
        _layout.remeasure();
        _relayout();
        return handled;
    }
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const auto [state, local] = _at(help->pos());
        // Tips come from bubbles only. The point is moved from row to bubble coordinates, as the
        // bubble knows nothing of where it stands in the row.
        const QString tip = state && state->hit(local) == FeedRowState::Hit::bubble
                                ? state->bubble()->toolTipAt(local - state->bubbleOrigin())
                                : QString();
        if (tip.isEmpty()) {
            QToolTip::hideText();
        } else {
            // Names come from peers: never read as markup.
            QToolTip::showText(help->globalPos(), Qt::convertFromPlainText(tip, Qt::WhiteSpaceNormal), viewport());
        }
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// --- Pointer and keys ---

std::pair<FeedRowState *, QPointF> MessageFeedView::_at(QPointF point) {
    // Gives the row under a viewport point with that point in the row's own coordinates, or a null
    // state over the loader, an empty place or a vanishing row. It makes the state if there is
    // none, so callers need only test for null.
    const std::optional<int> i = _layout.indexAt(point.y());
    // A row breaking up is drawn still, but is no longer there to press.
    if (!i || *i >= _rows.size() || _rows[_rows.size() - 1 - *i].head->vanishing) {
        return {nullptr, {}};
    }
    FeedRowState &state = _state(*i);
    return {&state, point - QPointF(0, _layout.top(*i))};
}

void MessageFeedView::mousePressEvent(QMouseEvent *event) {
    setFocus(Qt::MouseFocusReason);
    const auto [state, local] = _at(event->position());
    // The press is remembered by key, so it survives the row being made again before the button is
    // let go.
    _pressKey = state ? state->row().key : QString();
    // A press anywhere but on the selected message ends the selection, before the bubble under the
    // pointer hears of the press.
    if (_selection && (!state || _selection->message != state->row().head)) {
        _clearSelection();
    }
    if (!state || state->hit(local) != FeedRowState::Hit::bubble) {
        return;
    }
    const QPointF inBubble = local - state->bubbleOrigin();
    state->bubble()->press(inBubble, event->globalPosition().toPoint(), event->button());
    // The long press is for the left button within the bubble's frame; parts of the bubble outside
    // that frame do not start it.
    if (event->button() == Qt::LeftButton && state->bubble()->layout().frame.contains(inBubble)) {
        _longPress->start();
    }
}

void MessageFeedView::mouseMoveEvent(QMouseEvent *event) {
    // While the left button is down, moves go to the pressed bubble even when the pointer has left
    // its row, so that a text selection can be drawn out. Without such a press the method just
    // picks the cursor for what lies under the pointer.
    FeedRowState *pressed = rowState(_pressKey);
    if (pressed && pressed->bubble() && (event->buttons() & Qt::LeftButton)) {
        const std::optional<QRectF> box = rowBox(_pressKey);
        const QPointF local = event->position() - QPointF(0, box ? box->top() : 0) - pressed->bubbleOrigin();
        // A move the bubble answers with false ends the wait for a long press.
        if (!pressed->bubble()->move(local)) {
            _longPress->stop();
        }
        viewport()->update();
        return;
    }
    const auto [state, local] = _at(event->position());
    Qt::CursorShape cursor = Qt::ArrowCursor;
    if (state) {
        switch (state->hit(local)) {
        case FeedRowState::Hit::bubble:
            cursor = state->bubble()->cursorAt(local - state->bubbleOrigin());
            break;
        case FeedRowState::Hit::avatar:
        case FeedRowState::Hit::name:
            cursor = Qt::PointingHandCursor;
            break;
        case FeedRowState::Hit::chip:
        case FeedRowState::Hit::none:
            break;
        }
    }
    viewport()->setCursor(cursor);
}

// Acts on the row that was pressed, not on the one under the pointer, and does nothing if that row
// has since gone or left the view. What is hit is judged at the point of release.
void MessageFeedView::mouseReleaseEvent(QMouseEvent *event) {
    _longPress->stop();
    // Read and cleared in one step, so the press is over before any handler below runs.
    const QString key = std::exchange(_pressKey, QString());
    FeedRowState *state = rowState(key);
    const std::optional<QRectF> box = rowBox(key);
    if (!state || !box) {
        return;
    }
    const QPointF local = event->position() - box->topLeft();
    // A copy, so that tap, head and sender stay readable after tapChip() or release(), whatever
    // those lead to in the states.
    const FeedRow row = state->row();
    switch (state->hit(local)) {
    case FeedRowState::Hit::bubble:
        state->bubble()->release(local - state->bubbleOrigin());
        break;
    case FeedRowState::Hit::avatar:
    case FeedRowState::Hit::name:
        _miniProfile(row.senderId, event->globalPosition().toPoint());
        break;
    case FeedRowState::Hit::chip:
        if (event->button() == Qt::LeftButton && state->tapChip(local)) {
            if (row.tap == FeedRow::Tap::retry) {
                onRetry(*row.head);
            } else if (row.tap == FeedRow::Tap::openWallpaper) {
                _delegate.feedOpenWallpaper(_chatId);
            }
        }
        break;
    case FeedRowState::Hit::none:
        break;
    }
    viewport()->update();
}

void MessageFeedView::mouseDoubleClickEvent(QMouseEvent *event) {
    const auto [state, local] = _at(event->position());
    if (state && state->hit(local) == FeedRowState::Hit::bubble) {
        state->bubble()->doubleClick(local - state->bubbleOrigin());
        viewport()->update();
    }
}

void MessageFeedView::keyPressEvent(QKeyEvent *event) {
    _delegate.feedKey(*event);
}

// The text is unmarked in the bubble if the row still has a state. _selection is dropped either
// way, as a row scrolled far off has no bubble left to clear.
void MessageFeedView::_clearSelection() {
    if (!_selection) {
        return;
    }
    if (FeedRowState *state = rowState(rowKey(*_selection->message)); state && state->bubble() &&
                                                                       state->bubble()->text()) {
        state->bubble()->text()->clearSelection();
    }
    _selection.reset();
    viewport()->update();
}

// Opens only for a user already in the cache; an unknown sender makes the tap do nothing.
void MessageFeedView::_miniProfile(qint64 userId, QPoint global) {
    if (_providers.client().users().cached(userId)) {
        showMiniProfile(*this, _providers, userId, global, personRoutes(*this, _providers));
    }
}

// --- What rows hand back ---

const FeedRow *MessageFeedView::_rowOf(const ChatMessage &message) const {
    // The pointer leads into _rows and is good until the next _derive replaces them, so callers
    // must not keep it.
    const std::optional<int> i = _layout.findIndex(rowKey(message));
    if (!i || *i >= _rows.size()) {
        return nullptr;
    }
    return &_rows[_rows.size() - 1 - *i];
}

// Rows hand back plain references, while the delegate, the selection and retry take the thread's
// shared pointer. This walks the derived messages to find it by row key and gives null once the
// message has left them.
ChatThread::Message MessageFeedView::_shared(const ChatMessage &message) const {
    const QString key = rowKey(message);
    for (const FeedInput::Message &m : _input.messages) {
        if (rowKey(*m) == key) {
            return m;
        }
    }
    return nullptr;
}

void MessageFeedView::onItemMenu(const ChatMessage &item, QPoint global) {
    // The last argument tells the delegate whether the message is the user's own.
    if (const ChatThread::Message m = _shared(item)) {
        _delegate.feedMenu(m, global, m->senderId == _input.myId);
    }
}

void MessageFeedView::onLongPress(const ChatMessage &message, QPoint global) {
    onItemMenu(message, global);
}

void MessageFeedView::onContextTap(const ChatMessage &message, QPoint global, QPoint) {
    onItemMenu(message, global);
}

void MessageFeedView::onTextSelected(const ChatMessage &message, const std::optional<QString> &text) {
    const ChatThread::Message m = _shared(message);
    // Text from one message replaces a selection held in another. An empty report clears the
    // selection only when it comes from the message that holds it, so a late one from elsewhere
    // does no harm.
    if (text && !text->isEmpty() && m) {
        if (_selection && _selection->message != m) {
            _clearSelection();
        }
        _selection = Selection{m, *text};
    } else if (_selection && _selection->message == m) {
        _selection.reset();
    }
}

void MessageFeedView::onRetry(const ChatMessage &message) {
    if (const ChatThread::Message m = _shared(message)) {
        startDetached(_providers.client().chats().retry(m), QStringLiteral("retry"));
    }
}

bool MessageFeedView::canQuoteTap(const ChatMessage &message) const {
    const FeedRow *row = _rowOf(message);
    return row && row->replyTo;
}

void MessageFeedView::onQuoteTap(const ChatMessage &message) {
    const FeedRow *row = _rowOf(message);
    if (!row || !row->replyTo) {
        return;
    }
    // Taken out of the row before the timer is set: row points into _rows, while the shared
    // pointer keeps the quoted message alive until the call.
    const ChatThread::Message target = row->replyTo;
    // The rows go with the rebuild; the tap is done once it starts.
    QTimer::singleShot(0, this, [this, target] { anchorOn(rowKey(*target), target->id); });
}

// Calls need a chat with a peer that is not the saved one and in which the user may write.
// onCallBack tests this again before it reads the chat and its peer, so it can be called at any
// time.
bool MessageFeedView::canCallBack(const ChatMessage &) const {
    return !_input.saved && _input.chat && _input.chat->peer && _input.canSend;
}

void MessageFeedView::onCallBack(const ChatMessage &message, bool video) {
    if (canCallBack(message)) {
        _delegate.feedCall(*_input.chat->peer, video);
    }
}

bool MessageFeedView::canAuthorTap(const ChatMessage &message) const {
    return _providers.client().users().cached(message.senderId).has_value();
}

void MessageFeedView::onAuthorTap(const ChatMessage &message, QPoint global) {
    _miniProfile(message.senderId, global);
}

bool MessageFeedView::canReact(const ChatMessage &) const {
    return _input.canSend;
}

void MessageFeedView::onReact(const ChatMessage &message, const QString &emoji) {
    // Passes on the head held by the row, a shared pointer, and drops the reaction if the row has
    // gone or writing is no longer allowed.
    const FeedRow *row = _rowOf(message);
    if (_input.canSend && row) {
        _delegate.feedReact(row->head, emoji);
    }
}

QString MessageFeedView::nameOf(qint64 userId) const {
    return nameOfUser(userId, _input);
}

void MessageFeedView::onSticker(const MediaRef &media) {
    startDetached(showStickerSheet(*this, _providers, media), QStringLiteral("sticker"));
}

void MessageFeedView::onMentionTap(const QString &username, QPoint global) {
    // The map is looked up with lower-case names, so a mention typed as Support finds the entry
    // for support. isKnownMention folds the case in the same way, which keeps the two in
    // agreement.
    const auto it = knownUsers().constFind(username.toLower());
    if (it != knownUsers().constEnd()) {
        _miniProfile(it->id, global);
    }
}

bool MessageFeedView::isKnownMention(const QString &username) const {
    return knownUsers().contains(username.toLower());
}

} // namespace tazu
