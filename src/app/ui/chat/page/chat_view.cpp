#include "app/ui/chat/page/chat_view.h"

#include "app/look/appearance.h"
#include "app/look/theme_sharing.h"
#include "app/state/chats_model.h"
#include "app/state/e2e_model.h"
#include "app/state/groups_model.h"
#include "app/state/server_command.h"
#include "app/state/tazu_client.h"
#include "app/state/users_model.h"
#include "app/ui/chat/composer/composer.h"
#include "app/ui/chat/composer/composer_media.h"
#include "app/ui/chat/composer/composer_panel.h"
#include "app/ui/chat/composer/composer_state.h"
#include "app/ui/chat/composer/emoji_panel.h"
#include "app/ui/chat/composer/file_intake.h"
#include "app/ui/chat/composer/mention_suggestions.h"
#include "app/ui/chat/feed/message_feed_view.h"
#include "app/ui/chat/page/chat_header.h"
#include "app/ui/chat/page/chat_page_values.h"
#include "app/ui/chat/page/identity_banner.h"
#include "app/ui/chat/page/native_file_drop.h"
#include "app/ui/chat/stickers/sticker_panel.h"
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
#include "app/ui/widgets/haptics.h"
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
    Bar(const Icon &icon, TextLabel *&text, QWidget *parent) : QWidget(parent), _icon(icon) {
        auto *row = new QHBoxLayout(this);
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

ChatView::ChatView(Providers &providers, Navigation &controller, qint64 chatId, bool narrow, QWidget *parent)
    : QWidget(parent), _providers(providers), _controller(controller), _chatId(chatId), _narrow(narrow),
      _model(&providers.client().chats()),
      _composing(controller.kept<ComposerState>(ChatPage{chatId}, [this] {
          return new ComposerState(_model->draft(_chatId).value_or(QString()));
      })),
      _sendFiles(sendFileBytes), _deriveTimer(new QTimer(this)), _silenceTimer(new QTimer(this)),
      _bannerMeasured(*this, [this](int height) { _storeMeasured(_bannerHeight, height); }),
      _panelMeasured(*this, [this](int height) { _storeMeasured(_panelHeight, height); }) {
    _deriveTimer->setSingleShot(true);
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
        *this, [this](const QList<IncomingFile> &files) { _intake(files); },
        [this](bool hover) {
            _dropHover = hover;
            _schedule();
        });

    connect(_header, &ChatHeader::backClicked, this, [this] { _controller.pop(); });
    connect(_header, &ChatHeader::infoClicked, this, &ChatView::_openInfo);
    connect(_header, &ChatHeader::searchClicked, this, &ChatView::_search);
    connect(_header, &ChatHeader::callClicked, this, [this](bool video) {
        if (_peer) {
            _call(*_peer, video);
        }
    });
    connect(_header, &ChatHeader::menuClicked, this, [this] {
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

    for (const QKeySequence &keys : {QKeySequence(Qt::CTRL | Qt::Key_F), QKeySequence(Qt::META | Qt::Key_F)}) {
        auto *shortcut = new QShortcut(keys, this);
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

    _derive();
    QTimer::singleShot(0, this, [this] {
        startDetached(_open(QPointer<ChatView>(this), *_model, _chatId), QStringLiteral("Открытие чата"));
    });
}

ChatView::~ChatView() {
    if (_composer) {
        disconnect(&_composer->field(), nullptr, this, nullptr);
        _composer->field().removeEventFilter(this);
        const QString text =
            _composing->editing ? _composing->draftBeforeEdit.value_or(QString()) : _composer->field().toPlainText();
        _model->setDraft(_chatId, text, true);
        // Its record controls refer to the recording session, which goes with the page's children.
        delete _composer;
    }
}

void ChatView::flush() {
    _deriveTimer->stop();
    _derive();
    _feed->flush();
}

bool ChatView::composerShown() const {
    return _composer && _composer->isVisibleTo(this);
}

QString ChatView::bottomText() const {
    if (_bar->isVisibleTo(this)) {
        return _barText->text();
    }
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

void ChatView::_schedule() {
    if (!_deriveTimer->isActive()) {
        _deriveTimer->start();
    }
}

void ChatView::_derive() {
    ++_derives;
    TazuClient &client = _providers.client();
    const std::optional<ChatDto> chat = _model->byId(_chatId);
    if (!chat) {
        _header->setGone();
        _goneText->show();
        for (QWidget *part : {static_cast<QWidget *>(_banner), _feedArea, _bar, _closed->parentWidget(),
                              static_cast<QWidget *>(_composer), _dropHint}) {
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
        _peer = client.users().cached(chat->peer->id);
        if (!_peer) {
            _peer = chat->peer;
        }
    }
    const qint64 myId = client.me() ? client.me()->user.id : 0;
    const bool saved = isSavedMessages(chat, myId);
    const bool canSend = _model->canSend(_chatId);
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
    _drop->setEnabled(canSend && chat->canPostAt(now) && _controller.openChatId() == _chatId);
    _dropHint->setVisible(_dropHover);
    if (_dropHover) {
        _dropHint->raise();
    }
    _applyGlass(_providers.appearance().glassPanels());
    const int top = _header->height() + (_banner->isVisibleTo(this) ? _bannerHeight : 0);
    _feed->setInsets(_glass ? top : 0, _glass ? _panelHeight : 0);
    _layoutOverlays();
}

void ChatView::_deriveHeader(const ChatDto &chat, bool saved, const std::optional<UserPublic> &peer,
                             bool callsPossible) {
    UsersModel &users = _providers.client().users();
    StatusInput in{chat, saved, peer, saved ? std::nullopt : _model->typingIn(_chatId), std::nullopt, 0};
    if (chat.isGroup()) {
        const qint64 myId = _providers.client().me() ? _providers.client().me()->user.id : 0;
        if (in.typing) {
            if (const std::optional<UserPublic> typist = users.cached(in.typing->userId)) {
                in.typistName = typist->displayName;
            }
        }
        for (const qint64 id : chat.memberIds) {
            const std::optional<UserPublic> member = id == myId ? std::nullopt : users.cached(id);
            in.othersOnline += member && member->online ? 1 : 0;
        }
    }
    const QString title = chatTitle(chat, saved, peer);
    _header->setTexts(title, statusLine(in));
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
    _header->setTappable(!saved && (chat.isGroup() || peer));
    _header->setCalls(callsPossible);
}

void ChatView::_deriveBanner(const ChatDto &chat, qint64 myId, const std::optional<UserPublic> &peer) {
    _changedIds.clear();
    const std::shared_ptr<E2eEngine> &engine = _providers.client().e2e().engine();
    if (engine) {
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
        names.append(user ? user->displayName : QStringLiteral("…"));
    }
    _banner->setNames(names);
}

void ChatView::_showBar(const QString &text) {
    _barText->setText(text);
    _bar->show();
}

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
        _showBar(peer->displayName + kPeerNotReady);
    } else if (!canPost) {
        _closed->setText(closedNote(chat, now));
        _closed->parentWidget()->show();
    }
    const bool composer = ready && !peerNotReady && canPost;
    if (composer) {
        _deriveComposer(chat, peer);
    }
    if (_composer) {
        const bool appears = composer && !_composer->isVisibleTo(this);
        _composer->setVisible(composer);
        if (appears) {
            _focusComposerLater();
        }
    }
}

void ChatView::_deriveComposer(const ChatDto &chat, const std::optional<UserPublic> &peer) {
    const bool made = _composer;
    if (!made) {
        _composer = new Composer(_recordSession(), this);
        static_cast<QVBoxLayout *>(layout())->addWidget(_composer);
        connect(_composer, &Composer::sendClicked, this, &ChatView::_send);
        connect(_composer, &Composer::attachClicked, this, &ChatView::_attach);
        connect(_composer, &Composer::emojiClicked, this, &ChatView::_toggleEmoji);
        connect(_composer, &Composer::bannerClosed, this, [this] {
            if (_composing->editing) {
                _cancelEdit();
            } else {
                _composing->replyTo.reset();
                _schedule();
            }
        });
        // The text goes in before the text listener, so showing it writes nothing.
        _composer->field().adopt(_composing->text);
        connect(&_composer->field(), &QPlainTextEdit::textChanged, this, &ChatView::_onInput);
        connect(&_composer->field(), &QPlainTextEdit::cursorPositionChanged, this, &ChatView::_schedule);
        connect(&_composer->field(), &ComposerField::picturePasted, this, &ChatView::_pastePicture);
        connect(&_composer->field(), &ComposerField::spoilerAsked, this, &ChatView::_wrapSpoiler);
        connect(&_composer->mentions(), &MentionSuggestions::picked, this, &ChatView::_pickMention);
        _composer->field().installEventFilter(this);
    }
    _composer->mentions().setUsers(_mentionSuggestions(chat));
    const GroupPolicy &policy = chat.policy;
    const bool restricted = chat.isGroup() && !chat.iCanManage();
    _recordSession().applyAllows(!restricted || policy.circles, !restricted || policy.voice);

    if (_composing->editing) {
        const std::optional<MessageContent> &content = (*_composing->editing)->content;
        _composer->setBanner(Composer::Banner{Glyphs::edit(), QStringLiteral("Редактирование"),
                                              content ? content->previewFor(true) : QString()});
    } else if (_composing->replyTo) {
        const qint64 myId = _providers.client().me() ? _providers.client().me()->user.id : 0;
        const std::optional<MessageContent> &content = (*_composing->replyTo)->content;
        const bool mine = (*_composing->replyTo)->senderId == myId;
        _composer->setBanner(Composer::Banner{Glyphs::reply(), replyTitle(mine, chat.isGroup(), peer),
                                              content ? content->previewFor(true) : QString()});
    } else {
        _composer->setBanner(std::nullopt);
    }
    const bool hasText = !_composer->field().toPlainText().trimmed().isEmpty();
    _composer->setTrailing(hasText, _composing->editing.has_value(), _recordSession().allowsAny());

    const bool stickers = !restricted || policy.stickers;
    if (_panelOpen && (!_composer->panel() || stickers != _panelStickers)) {
        _panelStickers = stickers;
        QWidget *stickerView =
            stickers ? new StickerPanel(_providers, [this](const MediaRef &media) { _sendSticker(media); }) : nullptr;
        // A pick or a backspace changes the field, whose change listener
        // sends the typing notice and keeps the draft.
        auto *emojiView = new EmojiPanel(_composer->field(), [this] { _schedule(); }, _providers.client().prefs());
        _composer->setPanel(new ComposerPanel(
            stickers ? _panelTab : 0, [this](int tab) { _panelTab = tab; }, emojiView, stickerView));
    }
    _composer->setPanelOpen(_panelOpen);
}

void ChatView::_armSilence(const ChatDto &chat, qint64 now) {
    const std::optional<std::chrono::milliseconds> in = chat.canPostAt(now) ? std::nullopt : closedNoteChangesIn(chat, now);
    if (!in) {
        _silenceTimer->stop();
        return;
    }
    // A millisecond past the end, so the note has changed when it fires.
    _silenceTimer->start(*in + std::chrono::milliseconds(1));
}

void ChatView::_watchSharedWallpaper() {
    const std::shared_ptr<ChatThread> thread = _model->sharedThread(_chatId);
    const QList<ChatThread::Message> &messages = thread->messages;
    const std::pair<int, qint64> mark{static_cast<int>(messages.size()), messages.isEmpty() ? 0 : messages.last()->id};
    if (_threadMark == mark) {
        return;
    }
    _threadMark = mark;
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        const ChatMessage &m = **it;
        if (m.id != 0 && !m.deleted && m.content && m.content->kind() == u"wallpaper") {
            if (m.id > _sharedWallpaperId) {
                _sharedWallpaperId = m.id;
                const ChatThread::Message message = *it;
                // After this frame, and only while the page is still here.
                QTimer::singleShot(0, this, [this, message] {
                    startDetached(applySharedWallpaper(_providers.appearance(), _providers.client(), *message),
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
    if (_glass) {
        _layoutGlass();
    }
    _wallpaper->setGeometry(_feedArea->rect());
    _feed->setGeometry(_feedArea->rect());
    const QSize jump = _jump->sizeHint();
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
        if (!isVisible() || !composerShown() || QApplication::activePopupWidget()) {
            return;
        }
        const QWidget *focused = QApplication::focusWidget();
        const bool typingHere = focused && isAncestorOf(focused) && focused != &_composer->field() &&
                                (qobject_cast<const QLineEdit *>(focused) || qobject_cast<const QTextEdit *>(focused) ||
                                 qobject_cast<const QPlainTextEdit *>(focused));
        if (typingHere) {
            return;
        }
        for (const ModalLayer *layer : window()->findChildren<ModalLayer *>()) {
            if (layer->isVisible()) {
                return;
            }
        }
        _composer->field().setFocus(Qt::OtherFocusReason);
    });
}

void ChatView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The feed area has its size only once the column laid out.
    QTimer::singleShot(0, this, &ChatView::_layoutOverlays);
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
    _startReply(message);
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
    _jump->raise();
}

// --- Composer ---

RecordSession &ChatView::_recordSession() {
    if (!_record) {
        // The composer follows the session itself; the page keeps it and hands it on.
        _record = new RecordSession(
            _chatId, *_model, [this](const QString &text) { _snack(text); }, *this, RecordTimings(), this);
    }
    return *_record;
}

void ChatView::_setText(const QString &text) {
    _programChange = true;
    _composer->field().setPlainText(text);
    _composer->field().moveCursor(QTextCursor::End);
    _programChange = false;
}

void ChatView::_onInput() {
    if (!_programChange) {
        _model->sendTyping(_chatId);
    }
    if (!_composing->editing) {
        _model->setDraft(_chatId, _composer->field().toPlainText());
    }
    _schedule();
}

void ChatView::_send() {
    const QString text = _composer->field().toPlainText();
    if (text.trimmed().isEmpty()) {
        return;
    }
    if (!_composing->editing && serverCommand(text)) {
        _setText(QString());
        startDetached(_runCommand(QPointer<ChatView>(this), _providers, text), QStringLiteral("Команда"));
        return;
    }
    const std::optional<ChatThread::Message> edited = _composing->editing;
    const std::optional<ChatThread::Message> reply = _composing->replyTo;
    const bool hadFocus = _composer->field().hasFocus();
    _composing->editing.reset();
    _setText(QString());
    _composing->replyTo.reset();
    _schedule();
    if (edited) {
        _restoreDraft();
    }
    if (hadFocus) {
        QTimer::singleShot(0, this, [this] {
            if (_composer && !_composer->field().hasFocus()) {
                _composer->field().setFocus();
            }
        });
    }
    if (edited) {
        startDetached(_saveEdit(QPointer<ChatView>(this), *_model, *edited, text), QStringLiteral("Правка"));
        return;
    }
    Haptics::light();
    const std::optional<qint64> replyTo = reply ? std::optional<qint64>((*reply)->id) : std::nullopt;
    startDetached(_sendText(QPointer<ChatView>(this), *_model, _chatId, text, replyTo), QStringLiteral("Отправка"));
}

void ChatView::_startReply(const ChatThread::Message &message) {
    if (_composing->editing) {
        _cancelEdit();
    }
    _composing->replyTo = message;
    _schedule();
    if (_composer) {
        _composer->field().setFocus();
    }
}

std::optional<qint64> ChatView::_takeReply() {
    if (!_composing->replyTo) {
        return std::nullopt;
    }
    const qint64 id = (*_composing->replyTo)->id;
    _composing->replyTo.reset();
    _schedule();
    return id;
}

void ChatView::_startEdit(const ChatThread::Message &message) {
    if (!_composer) {
        return;
    }
    if (!_composing->draftBeforeEdit && !_composing->editing) {
        _composing->draftBeforeEdit = _composer->field().toPlainText();
    }
    _composing->editing = message;
    _composing->replyTo.reset();
    _setText(message->content ? message->content->text() : QString());
    _schedule();
    _composer->field().setFocus();
}

void ChatView::_cancelEdit() {
    _composing->editing.reset();
    _setText(QString());
    _restoreDraft();
    _schedule();
}

void ChatView::_restoreDraft() {
    const std::optional<QString> draft = std::exchange(_composing->draftBeforeEdit, std::nullopt);
    if (draft && !draft->isEmpty()) {
        _setText(*draft);
    }
}

void ChatView::_toggleEmoji() {
    _panelOpen = !_panelOpen;
    _schedule();
    if (_composer) {
        _composer->field().setFocus();
    }
}

void ChatView::_sendSticker(const MediaRef &media) {
    startDetached(_sendStickerTask(QPointer<ChatView>(this), *_model, _chatId, media, _takeReply()),
                  QStringLiteral("Стикер"));
}

void ChatView::_attach() {
    const std::optional<ChatDto> chat = _model->byId(_chatId);
    const bool restricted = chat && chat->isGroup() && !chat->iCanManage();
    const bool photos = !restricted || chat->policy.photos;
    startDetached(showAttachMenu(*this, *_composing, _providers, _chatId, photos, _takeReply()),
                  QStringLiteral("Вложения"));
}

// --- Page operations ---

void ChatView::_snack(const QString &text) {
    SnackBarHost::of(*this).show(text);
}

void ChatView::_call(const UserPublic &peer, bool video) {
    startDetached(_callTask(QPointer<ChatView>(this), _providers, _chatId, peer, video), QStringLiteral("Звонок"));
}

void ChatView::_search() {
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

int heightAt(const QWidget &widget, int width) {
    const int wanted = widget.hasHeightForWidth() ? widget.heightForWidth(width) : widget.sizeHint().height();
    return std::clamp(wanted, widget.minimumHeight(), widget.maximumHeight());
}

} // namespace

void ChatView::_applyGlass(bool on) {
    for (QWidget *bar : {static_cast<QWidget *>(_header), _bar, _closed->parentWidget(),
                         static_cast<QWidget *>(_composer)}) {
        if (!bar) {
            continue;
        }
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
    layout()->setEnabled(!on);
    _feedArea->lower();
    if (!on) {
        layout()->invalidate();
        layout()->activate();
    }
}

QWidget *ChatView::_bottomArea() const {
    for (QWidget *area : {_bar, _closed->parentWidget(), static_cast<QWidget *>(_composer)}) {
        if (area && area->isVisibleTo(this)) {
            return area;
        }
    }
    return nullptr;
}

void ChatView::_layoutGlass() {
    const int w = width();
    const int headerHeight = heightAt(*_header, w);
    _header->setGeometry(0, 0, w, headerHeight);
    int bannerHeight = 0;
    if (_banner->isVisibleTo(this)) {
        bannerHeight = heightAt(*_banner, w);
        _banner->setGeometry(0, headerHeight, w, bannerHeight);
    }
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
        _layoutOverlays();
    }
    return done;
}

} // namespace tazu
