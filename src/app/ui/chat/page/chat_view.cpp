/*
 * Builds one conversation's page and keeps it in step with the models. Model, appearance and
 * navigation signals go through _schedule to _derive, which reads the current values again and
 * updates the header, banner, bottom strip, silence timer, file drop and geometry. User actions
 * start detached tasks or go to the composer controller. The page has two layouts: a plain column,
 * and a glass mode where the feed fills the page and the bars lie over it at positions set by
 * hand. Heights measured in glass mode feed back into another derive until they settle.
 */
#include "app/ui/chat/page/chat_view.h"

#include "app/look/appearance.h"
#include "app/look/theme_sharing.h"
#include "app/state/chats_model.h"
#include "app/state/e2e_model.h"
#include "app/state/groups_model.h"
#include "app/state/tazu_client.h"
#include "app/state/users_model.h"
#include "app/ui/chat/composer/composer.h"
#include "app/ui/chat/composer/composer_state.h"
#include "app/ui/chat/feed/message_feed_view.h"
#include "app/ui/chat/page/chat_header.h"
#include "app/ui/chat/page/chat_page_values.h"
#include "app/ui/chat/page/identity_banner.h"
#include "app/ui/chat/page/native_file_drop.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/icon_button.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/modal_layer.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/nav/navigation.h"
#include "app/ui/nav/providers.h"
#include "app/ui/widgets/avatar.h"
#include "app/ui/widgets/glass.h"
#include "app/ui/widgets/group_chat_avatar.h"
#include "app/ui/widgets/saved_messages.h"
#include "app/ui/widgets/wallpaper/chat_wallpaper.h"
#include "e2e/e2e_engine.h"
#include "protocol/chat_dto.h"
#include "util/detached.h"

#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace tazu {

namespace {

const QString kChatGone = QStringLiteral("Этого чата у вас больше нет");
const QString kStarting = QStringLiteral("Шифрование запускается…");
// Starts with a space because _deriveBottom puts the peer's name in front of it.
const QString kPeerNotReady = QStringLiteral(
    " ещё не открыл(а) Tazu со сквозным шифрованием. Написать можно будет, когда откроет — до этого сообщение "
    "некому расшифровать.");
const QString kDropTitle = QStringLiteral("Отпустите — файлы уйдут в этот чат");
const QString kDropText = QStringLiteral(
    "Фото и видео уйдут как фото и видео, остальное — файлом. Перед отправкой можно добавить подпись.");

constexpr int kJumpMargin = 12;
constexpr int kDropInset = 16;
constexpr int kDropRadius = 18;
constexpr double kDropOpacity = 0.94;

qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// The hint over the page while files are dragged over it; it takes no pointer events.
class DropHint final : public QWidget {
public:
    explicit DropHint(QWidget *parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *column = new QVBoxLayout(this);
        // The margin is 16 + 20 = 36, which keeps the text 20 pixels inside the outline drawn by
        // paintEvent.
        column->setContentsMargins(kDropInset + 20, kDropInset + 20, kDropInset + 20, kDropInset + 20);
        column->addStretch();
        auto *title = new TextLabel(kDropTitle, 18, QFont::Medium, TextLabel::Tone::primary, this);
        title->setAlignment(Qt::AlignCenter);
        title->setWordWrap(true);
        auto *text = new TextLabel(kDropText, 14, QFont::Normal, TextLabel::Tone::muted, this);
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        column->addWidget(title);
        column->addSpacing(6);
        column->addWidget(text);
        column->addStretch();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const AppTheme &theme = ThemeManager::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(rect(), kit::colour(theme.scheme.surface, kDropOpacity));
        painter.setPen(QPen(kit::colour(theme.scheme.primary), 2));
        painter.drawRoundedRect(QRectF(rect()).adjusted(kDropInset, kDropInset, -kDropInset, -kDropInset), kDropRadius,
                                kDropRadius);
    }
};

// A strip on the surface colour: an icon and a text in the muted colour.
class Bar final : public QWidget {
public:
    // The label is handed out through the reference parameter, so the page can set its text while
    // the strip owns it as a child.
    Bar(const Icon &icon, TextLabel *&text, QWidget *parent) : QWidget(parent), _icon(icon) {
        auto *row = new QHBoxLayout(this);
        // The left margin of 52 leaves room for what paintEvent draws: the icon starts at 16, is
        // 24 wide and has a gap of 12 after it.
        row->setContentsMargins(16 + 24 + 12, 10, 10, 10);
        text = new TextLabel(QString(), 14, QFont::Normal, TextLabel::Tone::muted, this);
        text->setWordWrap(true);
        row->addWidget(text, 1);
    }
    void setIcon(const Icon &icon) {
        _icon = icon;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const AppTheme &theme = ThemeManager::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Glass::over(painter, *this, kit::colour(theme.scheme.surface));
        _icon.paint(painter, QRectF(16, (height() - 24) / 2.0, 24, 24), kit::colour(theme.colors.muted));
    }

private:
    Icon _icon;
};

// A plain text on the surface colour.
class Surface final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        Glass::over(painter, *this, kit::colour(ThemeManager::of(this).scheme.surface));
    }
};

} // namespace

// The composer controller is made in the initialiser list, before the body creates the layout and
// the feed. Its page callbacks reach for both, so they must not run until the body has built them.
ChatView::ChatView(Providers &providers, Navigation &controller, qint64 chatId, bool narrow, QWidget *parent)
    : QWidget(parent), _providers(providers), _controller(controller), _chatId(chatId), _narrow(narrow),
      _model(&providers.client().chats()), _deriveTimer(new QTimer(this)), _silenceTimer(new QTimer(this)),
      _bannerMeasured(*this, [this](int height) { _storeMeasured(_bannerHeight, height); }),
      _panelMeasured(*this, [this](int height) { _storeMeasured(_panelHeight, height); }),
      _composing(std::make_unique<ComposerController>(
          providers, controller, chatId,
          controller.kept<ComposerState>(ChatPage{chatId},
                                         [this] { return new ComposerState(_model->draft(_chatId).value_or(QString())); }),
          ComposerController::Page{*this, [this] { _schedule(); },
                                   [this](Composer &composer) {
                                       // The composer goes to the end of the column, under the
                                       // strips added in the constructor. The cast relies on the
                                       // page's layout being the QVBoxLayout set there.
                                       static_cast<QVBoxLayout *>(layout())->addWidget(&composer);
                                   },
                                   [this] { _feed->toBottom(); }})) {
    _deriveTimer->setSingleShot(true);
    // A zero interval runs _derive on the next turn of the event loop, so several model signals
    // raised in one turn cost a single pass.
    _deriveTimer->setInterval(0);
    connect(_deriveTimer, &QTimer::timeout, this, &ChatView::_derive);
    _silenceTimer->setSingleShot(true);
    connect(_silenceTimer, &QTimer::timeout, this, &ChatView::_derive);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _header = new ChatHeader(narrow, this);
    column->addWidget(_header);
    _banner = new IdentityChangedBanner(this);
    _banner->hide();
    column->addWidget(_banner);

    // The feed area has no layout of its own; _layoutOverlays places its children. Their creation
    // order is their stacking order: wallpaper at the bottom, the feed over it, the jump button on
    // top.
    _feedArea = new QWidget(this);
    _wallpaper = new ChatWallpaper(providers, chatId, _feedArea);
    _feed = new MessageFeedView(providers, *this, chatId, _feedArea);
    _jump = new IconButton(Glyphs::arrowDown(), QStringLiteral("К новым сообщениям"), _feedArea);
    _jump->hide();
    column->addWidget(_feedArea, 1);

    _goneText = new TextLabel(kChatGone, 15, QFont::Normal, TextLabel::Tone::muted, this);
    _goneText->setAlignment(Qt::AlignCenter);
    _goneText->hide();
    column->addWidget(_goneText, 1);

    _bar = new Bar(Icon(), _barText, this);
    _bar->hide();
    column->addWidget(_bar);
    auto *closed = new Surface(this);
    auto *closedRow = new QHBoxLayout(closed);
    closedRow->setContentsMargins(20, 16, 20, 16);
    _closed = new TextLabel(QString(), 14, QFont::Normal, TextLabel::Tone::muted, closed);
    _closed->setAlignment(Qt::AlignCenter);
    _closed->setWordWrap(true);
    closedRow->addWidget(_closed);
    closed->hide();
    column->addWidget(closed);

    _dropHint = new DropHint(this);
    _dropHint->hide();
    _drop = new NativeFileDrop(
        *this, [this](const QList<IncomingFile> &files) { _composing->intake(files); },
        [this](bool hover) {
            _dropHover = hover;
            _schedule();
        });

    connect(_header, &ChatHeader::backClicked, this, [this] { _controller.pop(); });
    connect(_header, &ChatHeader::infoClicked, this, &ChatView::_openInfo);
    connect(_header, &ChatHeader::searchClicked, this, &ChatView::_search);
    connect(_header, &ChatHeader::callClicked, this, [this](bool video) {
        // Uses the peer found by the latest derive, so a click does nothing when that pass found
        // none.
        if (_peer) {
            _call(*_peer, video);
        }
    });
    connect(_header, &ChatHeader::menuClicked, this, [this] {
        // The task gets a QPointer, which turns null when the page is destroyed, because a
        // detached task may still be running then.
        startDetached(_chatMenu(QPointer<ChatView>(this), _providers, _chatId), QStringLiteral("Меню чата"));
    });
    connect(_banner, &IdentityChangedBanner::understoodClicked, this, &ChatView::_acknowledge);
    connect(_banner, &IdentityChangedBanner::verifyClicked, this, [this] {
        if (!_changedIds.isEmpty()) {
            _controller.open(SafetyNumberPage{_changedIds.first()});
        }
    });
    connect(_jump, &IconButton::clicked, _feed, &MessageFeedView::toBottom);
    // What the glass shows changes when the feed or the wallpaper repaints.
    _feed->viewport()->installEventFilter(this);
    _wallpaper->installEventFilter(this);
    // This one is watched for its resizes, while the two above are watched for their repaints;
    // eventFilter tells them apart.
    _feedArea->installEventFilter(this);

    // On macOS Qt maps CTRL to the Command key and META to Control, so both are registered to have
    // either combination open the search.
    for (const QKeySequence &keys : {QKeySequence(Qt::CTRL | Qt::Key_F), QKeySequence(Qt::META | Qt::Key_F)}) {
        auto *shortcut = new QShortcut(keys, this);
        // Limits the shortcut to the time the focus is on this page or inside it, so other parts
        // of the window can use the same keys.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        shortcut->setAutoRepeat(true);
        connect(shortcut, &QShortcut::activated, this, &ChatView::_search);
    }

    TazuClient &client = providers.client();
    connect(&client.chats(), &ChatsModel::changed, this, &ChatView::_schedule);
    connect(&client.users(), &UsersModel::changed, this, &ChatView::_schedule);
    connect(&client.groups(), &GroupsModel::changed, this, &ChatView::_schedule);
    connect(&client.e2e(), &E2eModel::changed, this, &ChatView::_schedule);
    connect(&providers.appearance(), &Appearance::changed, this, &ChatView::_schedule);
    connect(&controller, &Navigation::changed, this, &ChatView::_schedule);

    // The first pass runs at once, so the page has its content before it is first shown. Opening
    // the chat waits for the event loop, and having the page as context drops that call if the
    // page is destroyed first.
    _derive();
    QTimer::singleShot(0, this, [this] {
        startDetached(_open(QPointer<ChatView>(this), *_model, _chatId), QStringLiteral("Открытие чата"));
    });
}

ChatView::~ChatView() = default;

void ChatView::flush() {
    // Stopping the timer first keeps the pending pass from repeating the one made here. The feed
    // is flushed last, after it has received its insets.
    _deriveTimer->stop();
    _derive();
    _feed->flush();
}

bool ChatView::composerShown() const {
    // isVisibleTo ignores whether the page itself is on screen, so this and the queries below also
    // answer for a page not yet shown.
    return composer() && composer()->isVisibleTo(this);
}

QString ChatView::bottomText() const {
    if (_bar->isVisibleTo(this)) {
        return _barText->text();
    }
    // The label sits in a surface strip, and it is the strip that gets shown and hidden, so the
    // parent is asked.
    if (_closed->parentWidget()->isVisibleTo(this)) {
        return _closed->text();
    }
    return {};
}

bool ChatView::gone() const {
    return _goneText->isVisibleTo(this);
}

bool ChatView::identityBannerShown() const {
    return _banner->isVisibleTo(this);
}

bool ChatView::silenceTimerArmed() const {
    return _silenceTimer->isActive();
}

bool ChatView::derivePending() const {
    return _deriveTimer->isActive();
}

void ChatView::_schedule() {
    if (!_deriveTimer->isActive()) {
        _deriveTimer->start();
    }
}

void ChatView::_derive() {
    TazuClient &client = _providers.client();
    const std::optional<ChatDto> chat = _model->byId(_chatId);
    if (!chat) {
        _header->setGone();
        _goneText->show();
        // The composer may not exist yet, hence the null check in the loop. Should the chat come
        // back, _deriveBottom hides the gone text and shows the feed area again.
        for (QWidget *part : {static_cast<QWidget *>(_banner), _feedArea, _bar, _closed->parentWidget(),
                              static_cast<QWidget *>(composer()), _dropHint}) {
            if (part) {
                part->hide();
            }
        }
        _silenceTimer->stop();
        _drop->setEnabled(false);
        return;
    }
    const bool group = chat->isGroup();
    _peer.reset();
    if (!group && chat->peer) {
        // The cached user is preferred over the copy inside the chat; that copy serves until the
        // cache has the user.
        _peer = client.users().cached(chat->peer->id);
        if (!_peer) {
            _peer = chat->peer;
        }
    }
    const qint64 myId = client.signedInId();
    const bool saved = isSavedMessages(chat, myId);
    const bool canSend = _model->canSend(_chatId);
    // A peer without an identity can't be written to yet. This takes away the call buttons and
    // puts the hourglass strip where the composer would be.
    const bool peerNotReady = !saved && _peer && !_peer->identity;
    if (!group) {
        _watchSharedWallpaper();
    }
    _deriveHeader(*chat, saved, _peer, !saved && _peer && canSend && !peerNotReady);
    _deriveBanner(*chat, myId, _peer);
    // One moment for every decision: a silence ending between two reads would show the closed note and
    // leave no timer to take it away.
    const qint64 now = nowMs();
    _deriveBottom(*chat, peerNotReady, _peer, now);
    _armSilence(*chat, now);
    // Files are accepted just while posting is allowed at this moment and this chat is the one the
    // navigation has open.
    _drop->setEnabled(canSend && chat->canPostAt(now) && _controller.openChatId() == _chatId);
    _dropHint->setVisible(_dropHover);
    if (_dropHover) {
        _dropHint->raise();
    }
    // Must follow _deriveBanner and _deriveBottom, since the glass layout places whichever bars
    // those two left visible.
    _applyGlass(_providers.appearance().glassPanels());
    // In glass mode the feed runs under the bars and needs insets: a header of 56 and a banner of
    // 40 give a top of 96. The banner and panel heights are those stored by an earlier layout; if
    // _layoutOverlays below finds others, _storeMeasured schedules one more pass. In the column
    // the feed area already ends at the bars, so both insets are zero.
    const int top = _header->height() + (_banner->isVisibleTo(this) ? _bannerHeight : 0);
    _feed->setInsets(_glass ? top : 0, _glass ? _panelHeight : 0);
    _layoutOverlays();
}

void ChatView::_deriveHeader(const ChatDto &chat, bool saved, const std::optional<UserPublic> &peer,
                             bool callsPossible) {
    UsersModel &users = _providers.client().users();
    // Typing is not looked up for the saved chat, so its fixed status line stays.
    StatusInput in{chat, saved, peer, saved ? std::nullopt : _model->typingIn(_chatId), std::nullopt, 0};
    in.presenceKnown = !peer || users.presenceKnown(peer->id);
    if (chat.isGroup()) {
        const qint64 myId = _providers.client().signedInId();
        if (in.typing) {
            if (const std::optional<UserPublic> typist = users.cached(in.typing->userId)) {
                in.typistName = typist->displayName;
            }
        }
        for (const qint64 id : chat.memberIds) {
            // My own id is skipped, and a member missing from the cache counts as not online.
            const std::optional<UserPublic> member = id == myId ? std::nullopt : users.cached(id);
            in.othersOnline += member && member->online ? 1 : 0;
        }
    }
    const QString title = chatTitle(chat, saved, peer);
    _header->setTexts(title, statusLine(in));
    // The key holds what decides the avatar's look here, for example "user:42:Anna" for a peer. A
    // pass that changes only a status leaves the key equal and the existing widget in place,
    // rather than building a new one on each model change.
    const QString key = saved         ? QStringLiteral("saved")
                        : chat.isGroup() ? QStringLiteral("group:") + title
                                         : QStringLiteral("user:%1:").arg(peer ? peer->id : 0) +
                                               (peer ? peer->displayName : QString());
    if (key != _avatarKey) {
        _avatarKey = key;
        if (saved) {
            _header->setAvatar(new SavedMessagesAvatar(ChatHeader::kAvatar));
        } else if (chat.isGroup()) {
            _header->setAvatar(groupChatAvatar(_providers, chat, ChatHeader::kAvatar, chat.title));
        } else {
            Avatar::Fields fields;
            fields.userId = peer ? peer->id : 0;
            fields.name = peer ? peer->displayName : QStringLiteral("?");
            fields.size = ChatHeader::kAvatar;
            _header->setAvatar(new Avatar(_providers, fields));
        }
    }
    // Matches _openInfo, which opens a page for a group or for a known peer and does nothing
    // otherwise.
    _header->setTappable(!saved && (chat.isGroup() || peer));
    _header->setCalls(callsPossible);
}

// Collects the people whose identity the engine reports as changed. The list outlives the pass:
// the verify button opens its first entry and _acknowledge hands over all of it. Without an engine
// it stays empty and the banner is hidden.
void ChatView::_deriveBanner(const ChatDto &chat, qint64 myId, const std::optional<UserPublic> &peer) {
    _changedIds.clear();
    const std::shared_ptr<E2eEngine> &engine = _providers.client().e2e().engine();
    if (engine) {
        // A private chat without a peer yields the id 0, which the loop skips along with my own.
        const QList<qint64> ids = chat.isGroup() ? chat.memberIds : QList<qint64>{peer ? peer->id : 0};
        for (const qint64 id : ids) {
            if (id != 0 && id != myId && engine->identityChangedAt(id)) {
                _changedIds.append(id);
            }
        }
    }
    _banner->setVisible(!_changedIds.isEmpty());
    if (_changedIds.isEmpty()) {
        return;
    }
    QStringList names;
    for (const qint64 id : _changedIds) {
        const std::optional<UserPublic> user = _providers.client().users().cached(id);
        // A placeholder stands in for a user not cached yet. UsersModel::changed schedules another
        // pass, which puts the name in once it is known.
        names.append(user ? user->displayName : QStringLiteral("…"));
    }
    _banner->setNames(names);
}

void ChatView::_showBar(const QString &text) {
    _barText->setText(text);
    _bar->show();
}

// Hides all the strips, then shows at most one. The order matters: encryption that is still
// starting comes before a peer who isn't ready, and that before a closed chat, so the note names
// the first obstacle. The composer is shown when none of them applies.
void ChatView::_deriveBottom(const ChatDto &chat, bool peerNotReady, const std::optional<UserPublic> &peer,
                             qint64 now) {
    _goneText->hide();
    _feedArea->show();
    _bar->hide();
    _closed->parentWidget()->hide();
    const bool ready = _providers.client().e2e().ready();
    const bool canPost = chat.canPostAt(now);
    if (!ready) {
        static_cast<Bar *>(_bar)->setIcon(Glyphs::lock());
        _showBar(kStarting);
    } else if (peerNotReady) {
        static_cast<Bar *>(_bar)->setIcon(Glyphs::hourglass());
        // Reading the peer here is valid because peerNotReady is true only when there is one.
        _showBar(peer->displayName + kPeerNotReady);
    } else if (!canPost) {
        _closed->setText(closedNote(chat, now));
        _closed->parentWidget()->show();
    }
    const bool writable = ready && !peerNotReady && canPost;
    if (writable) {
        // Runs before composer() is read below, so a composer added during this call is shown in
        // the same pass.
        _composing->derive(chat, peer);
    }
    if (Composer *shown = composer()) {
        // Has to be read before setVisible, which would hide the difference. The focus is then
        // requested on the change from hidden to shown, not on every pass.
        const bool appears = writable && !shown->isVisibleTo(this);
        shown->setVisible(writable);
        if (appears) {
            _focusComposerLater();
        }
    }
}

void ChatView::_armSilence(const ChatDto &chat, qint64 now) {
    // A chat open for posting needs no timer. For a silence of three days the timer first runs
    // 86,400,001 ms; _derive then finds the chat still closed and arms it again with what is left,
    // until the last step ends 1 ms after the silence.
    const std::optional<std::chrono::milliseconds> in = chat.canPostAt(now) ? std::nullopt : closedNoteChangesIn(chat, now);
    if (!in) {
        _silenceTimer->stop();
        return;
    }
    // A millisecond past the end, so the note has changed when it fires.
    _silenceTimer->start(*in + std::chrono::milliseconds(1));
}

// Looks for the newest wallpaper message of a private chat and applies it. The message count and
// last id serve as a cheap mark: while both are unchanged, the thread is not scanned again.
void ChatView::_watchSharedWallpaper() {
    const std::shared_ptr<ChatThread> thread = _model->sharedThread(_chatId);
    const QList<ChatThread::Message> &messages = thread->messages;
    const std::pair<int, qint64> mark{static_cast<int>(messages.size()), messages.isEmpty() ? 0 : messages.last()->id};
    if (_threadMark == mark) {
        return;
    }
    _threadMark = mark;
    // Goes from the newest message back and stops at the first wallpaper that has an id and isn't
    // deleted, so older ones are never applied over it.
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        const ChatMessage &m = **it;
        if (m.id != 0 && !m.deleted && m.content && m.content->kind() == u"wallpaper") {
            // The stored id only grows. If 120 was applied and a later scan finds 90 because 120
            // was deleted, nothing happens and the older wallpaper doesn't return.
            if (m.id > _sharedWallpaperId) {
                _sharedWallpaperId = m.id;
                // Copied because the lambda runs after this function has returned, when the
                // iterator is no longer valid.
                const ChatThread::Message message = *it;
                // After this frame, and only while the page is still here.
                QTimer::singleShot(0, this, [this, message] {
                    startDetached(applySharedWallpaper(_providers.appearance(), _providers.client().media(), *message),
                                  QStringLiteral("Фон чата"));
                });
            }
            return;
        }
    }
}

void ChatView::_openInfo() {
    const std::optional<ChatDto> chat = _model->byId(_chatId);
    if (!chat) {
        return;
    }
    if (chat->isGroup()) {
        _controller.open(GroupInfoPage{_chatId});
    } else if (_peer) {
        _controller.open(ProfilePage{_peer->id});
    }
}

void ChatView::_layoutOverlays() {
    // Comes first because it gives the feed area its full-page size, and the geometries below are
    // taken from that size.
    if (_glass) {
        _layoutGlass();
    }
    _wallpaper->setGeometry(_feedArea->rect());
    _feed->setGeometry(_feedArea->rect());
    const QSize jump = _jump->sizeHint();
    // Keeps the button clear of the panel lying over the feed: a panel of 60 puts it 72 above the
    // bottom edge. In the column the area ends above the panel, so the margin alone is enough.
    const int jumpBottom = kJumpMargin + (_glass ? _panelHeight : 0);
    _jump->setGeometry(_feedArea->width() - kJumpMargin - jump.width(),
                       _feedArea->height() - jumpBottom - jump.height(), jump.width(), jump.height());
    _dropHint->setGeometry(rect());
}

void ChatView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    _focusComposerLater();
}

// Later: the page that was in front hands the focus on (to the list's search field, say) as it hides.
void ChatView::_focusComposerLater() {
    QTimer::singleShot(0, this, [this] {
        // Checked when the timer fires, not when it is set, as the page may have been hidden or a
        // popup opened in between.
        if (!isVisible() || !composerShown() || QApplication::activePopupWidget()) {
            return;
        }
        const QWidget *focused = QApplication::focusWidget();
        // Another text field inside this page keeps the focus, so text being entered there isn't
        // cut off. Fields outside the page don't count.
        const bool typingHere = focused && isAncestorOf(focused) && focused != &composer()->field() &&
                                (qobject_cast<const QLineEdit *>(focused) || qobject_cast<const QTextEdit *>(focused) ||
                                 qobject_cast<const QPlainTextEdit *>(focused));
        if (typingHere) {
            return;
        }
        // A visible modal layer anywhere in the window keeps the focus too.
        for (const ModalLayer *layer : window()->findChildren<ModalLayer *>()) {
            if (layer->isVisible()) {
                return;
            }
        }
        composer()->field().setFocus(Qt::OtherFocusReason);
    });
}

bool ChatView::eventFilter(QObject *watched, QEvent *event) {
    // In the column the area changes its size with the bars (an emoji panel closing) while the page keeps its own.
    if (watched == _feedArea && event->type() == QEvent::Resize && !_glass) {
        _layoutOverlays();
    }
    // Paints seen while Glass::grabbing() is true are passed over, so a grab that renders these
    // widgets doesn't invalidate the glass once more.
    if (event->type() == QEvent::Paint && _glass && !Glass::grabbing() &&
        (watched == _feed->viewport() || watched == _wallpaper)) {
        for (Glass *glass : findChildren<Glass *>()) {
            glass->invalidate();
        }
    }
    // The filter just observes; the watched widgets still get their events.
    return QWidget::eventFilter(watched, event);
}

void ChatView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The feed area has its size only once the column laid out.
    QTimer::singleShot(0, this, &ChatView::_layoutOverlays);
    // Places everything for the new size at once; the queued call repeats it with the feed area's
    // final size.
    _layoutOverlays();
}

void ChatView::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(rect(), kit::colour(ThemeManager::of(this).colors.background));
}

// --- Feed ---

void ChatView::feedMenu(const ChatThread::Message &message, QPoint global, bool mine) {
    _menu(message, global, mine);
}

void ChatView::feedReply(const ChatThread::Message &message) {
    _composing->startReply(message);
}

void ChatView::feedKey(QKeyEvent &event) {
    // The feed offers its key to the composer. Accepting or ignoring the event tells whether the
    // key was used.
    if (_composing->typeInto(event)) {
        event.accept();
    } else {
        event.ignore();
    }
}

void ChatView::feedReact(const ChatThread::Message &message, const QString &emoji) {
    _react(message, emoji);
}

void ChatView::feedCall(const UserPublic &peer, bool video) {
    _call(peer, video);
}

void ChatView::feedOpenWallpaper(qint64 chatId) {
    _controller.open(ChatWallpaperPage{chatId});
}

void ChatView::feedJumpChanged(bool shown) {
    _jump->setVisible(shown);
    // Lifts the button over its siblings, which share the same area and would otherwise be able to
    // cover it.
    _jump->raise();
}

// --- Page operations ---

void ChatView::_snack(const QString &text) {
    SnackBarHost::of(*this).show(text);
}

void ChatView::_call(const UserPublic &peer, bool video) {
    startDetached(_callTask(QPointer<ChatView>(this), _providers, _chatId, peer, video), QStringLiteral("Звонок"));
}

void ChatView::_search() {
    // Drops further requests while a search is under way, such as those from the auto-repeating
    // shortcut or a second click.
    if (_searching) {
        return;
    }
    _searching = true;
    startDetached(_searchTask(QPointer<ChatView>(this), _providers, _chatId), QStringLiteral("Поиск"));
}

void ChatView::_menu(const ChatThread::Message &message, QPoint global, bool) {
    startDetached(_menuTask(QPointer<ChatView>(this), message, global), QStringLiteral("Меню сообщения"));
}

void ChatView::_react(const ChatThread::Message &message, const QString &emoji) {
    startDetached(_reactTask(QPointer<ChatView>(this), message, emoji), QStringLiteral("Реакция"));
}

void ChatView::_acknowledge() {
    startDetached(_acknowledgeTask(QPointer<ChatView>(this), _providers, _changedIds), QStringLiteral("Коды"));
}

// --- Glass layout ---

namespace {

// Does by hand what the column would do: a wrapping text gets the height its width calls for, held
// within the widget's limits. A bar fixed at 56 stays 56 even when its hint says 48.
int heightAt(const QWidget &widget, int width) {
    const int wanted = widget.hasHeightForWidth() ? widget.heightForWidth(width) : widget.sizeHint().height();
    return std::clamp(wanted, widget.minimumHeight(), widget.maximumHeight());
}

} // namespace

void ChatView::_applyGlass(bool on) {
    // Runs on every pass, ahead of the early return below, because the composer can appear after
    // glass was switched on and needs its own Glass then. Existing ones are found and reused.
    for (QWidget *bar : {static_cast<QWidget *>(_header), _bar, _closed->parentWidget(),
                         static_cast<QWidget *>(composer())}) {
        if (!bar) {
            continue;
        }
        // Searching direct children alone keeps a Glass deeper inside the bar from being taken for
        // the bar's own.
        auto *glass = bar->findChild<Glass *>(QString(), Qt::FindDirectChildrenOnly);
        if (!glass) {
            glass = new Glass(*bar, *_feedArea);
        }
        glass->setOn(on);
        // The glass paints the whole bar, so nothing beneath needs painting for it.
        bar->setAttribute(Qt::WA_OpaquePaintEvent, on);
    }
    if (on == _glass) {
        return;
    }
    _glass = on;
    // The column must be off in glass mode, or it would overwrite the positions set by
    // _layoutGlass.
    layout()->setEnabled(!on);
    // In glass mode the feed area covers the whole page, so it has to lie under the bars.
    _feedArea->lower();
    if (!on) {
        // Enabling the layout doesn't place anything by itself; it is marked stale and run now, so
        // the geometry set by hand is replaced before _layoutOverlays reads the sizes.
        layout()->invalidate();
        layout()->activate();
    }
}

// Returns the first visible one, which is enough because _deriveBottom leaves at most one of the
// three showing.
QWidget *ChatView::_bottomArea() const {
    for (QWidget *area : {_bar, _closed->parentWidget(), static_cast<QWidget *>(composer())}) {
        if (area && area->isVisibleTo(this)) {
            return area;
        }
    }
    return nullptr;
}

// Stacks the header and banner from the top and fixes the visible strip or composer to the bottom:
// on a page 800 high, a panel of 60 starts at 740. The feed area takes the full page beneath them.
void ChatView::_layoutGlass() {
    const int w = width();
    const int headerHeight = heightAt(*_header, w);
    _header->setGeometry(0, 0, w, headerHeight);
    int bannerHeight = 0;
    if (_banner->isVisibleTo(this)) {
        bannerHeight = heightAt(*_banner, w);
        _banner->setGeometry(0, headerHeight, w, bannerHeight);
    }
    // A hidden banner is reported as 0, so its space doesn't stay in the feed's top inset; the
    // panel below is treated alike.
    _bannerMeasured.laidOut(bannerHeight);
    int panelHeight = 0;
    if (QWidget *bottom = _bottomArea()) {
        panelHeight = heightAt(*bottom, w);
        bottom->setGeometry(0, height() - panelHeight, w, panelHeight);
    }
    _panelMeasured.laidOut(panelHeight);
    _feedArea->setGeometry(rect());
    _goneText->setGeometry(0, headerHeight, w, height() - headerHeight);
}

void ChatView::_storeMeasured(int &slot, int height) {
    // Ends the cycle of derive, layout and measuring: an unchanged height schedules nothing, so
    // the passes stop once the sizes settle.
    if (slot == height) {
        return;
    }
    slot = height;
    _schedule();
}

bool ChatView::event(QEvent *event) {
    const bool done = QWidget::event(event);
    // With the column switched off, a bar that changed its size asks here.
    if (event->type() == QEvent::LayoutRequest && _glass) {
        // Places the bars again for their new sizes, for instance when the composer grows by a
        // line, and picks up a changed panel height for the feed's insets.
        _layoutOverlays();
    }
    return done;
}

} // namespace tazu
