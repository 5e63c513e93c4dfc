/*
 * Runs one chat's composer in passes: user actions change the shared ComposerState or the field
 * and ask the page for a fresh look, and derive then brings banner, buttons, suggestions and panel
 * in line with them. The widget and its recording session are created lazily, so code that can run
 * before the first derive checks _composer. A message under edit borrows the same field as the
 * draft, so the draft is set aside on entering an edit and put back on leaving it. Sending happens
 * in detached static coroutines that may outlive the controller; they reach it through a QPointer
 * tested after the await.
 */
#include "app/ui/chat/composer/composer_controller.h"

#include "app/data/chat_message.h"
#include "app/data/message_content.h"
#include "app/state/chats_model.h"
#include "app/state/server_command.h"
#include "app/state/tazu_client.h"
#include "app/ui/chat/composer/composer.h"
#include "app/ui/chat/composer/composer_media.h"
#include "app/ui/chat/composer/composer_panel.h"
#include "app/ui/chat/composer/composer_state.h"
#include "app/ui/chat/composer/emoji_panel.h"
#include "app/ui/chat/composer/mention_suggestions.h"
#include "app/ui/chat/owner/owner_commands.h"
#include "app/ui/chat/page/chat_page_values.h"
#include "app/ui/chat/stickers/sticker_panel.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/nav/providers.h"
#include "app/ui/widgets/haptics.h"
#include "protocol/api_error.h"
#include "protocol/chat_dto.h"
#include "util/detached.h"

#include <QTimer>

namespace tazu {

namespace {

const QString kStickerFailed = QStringLiteral("Стикер не отправился: ");

} // namespace

ComposerController::ComposerController(Providers &providers, Navigation &navigation, qint64 chatId,
                                       std::shared_ptr<ComposerState> state, Page page)
    : _providers(providers), _navigation(navigation), _model(providers.client().chats()), _chatId(chatId),
      _state(std::move(state)), _page(std::move(page)), _sendFiles(sendFileBytes) {}

// Signals and the event filter come off first, so nothing the field does while going away reaches
// a half-destroyed controller. The text has to be read before the composer is deleted.
ComposerController::~ComposerController() {
    if (!_composer) {
        return;
    }
    disconnect(&_composer->field(), nullptr, this, nullptr);
    _composer->field().removeEventFilter(this);
    // During an edit the field holds the message's text, not the draft. With "see you" typed and
    // then a message "hello" opened for editing, "see you" is what gets kept.
    const QString text = _state->editing ? _state->draftBeforeEdit.value_or(QString()) : _composer->field().toPlainText();
    _model.setDraft(_chatId, text, true);
    // Its record controls refer to the recording session, which goes later with the page's children.
    delete _composer;
}

// Safe to repeat: the widget is made once and later calls only refresh it. The recording
// permissions must be applied before setTrailing, which asks the session whether any kind of
// recording is allowed.
void ComposerController::derive(const ChatDto &chat, const std::optional<UserPublic> &peer) {
    if (!_composer) {
        _make();
    }
    _composer->mentions().setUsers(_mentionSuggestions(chat));
    const GroupPolicy &policy = chat.policy;
    const bool restricted = chat.rulesBindMe();
    // The group policy counts only when the rules bind this user. If rulesBindMe is false, both
    // arguments are true whatever the policy says; if it is true and circles are off, the first is
    // false and voice follows its own flag.
    _recordSession().applyAllows(!restricted || policy.circles, !restricted || policy.voice);
    _deriveBanner(chat, peer);
    // Whitespace alone counts as no text, matching the test in send, so the buttons do not offer
    // to send what send would ignore.
    const bool hasText = !_composer->field().toPlainText().trimmed().isEmpty();
    _composer->setTrailing(hasText, _state->editing.has_value(), _recordSession().allowsAny());
    _derivePanel(!restricted || policy.stickers);
}

void ComposerController::_make() {
    _composer = new Composer(_recordSession(), &_page.widget);
    _page.place(*_composer);
    connect(_composer, &Composer::sendClicked, this, &ComposerController::send);
    connect(_composer, &Composer::attachClicked, this, &ComposerController::attach);
    connect(_composer, &Composer::emojiClicked, this, &ComposerController::toggleEmoji);
    // Closing the banner undoes whatever _deriveBanner put there, so the edit is tested first here
    // as well. The text typed for a reply stays; only the link to the message goes.
    connect(_composer, &Composer::bannerClosed, this, [this] {
        if (_state->editing) {
            cancelEdit();
        } else {
            _state->replyTo.reset();
            _page.schedule();
        }
    });
    // The text goes in before the text listener, so showing it writes nothing.
    ComposerField &field = _composer->field();
    field.adopt(_state->text);
    connect(&field, &QPlainTextEdit::textChanged, this, &ComposerController::_onInput);
    // Suggestions depend on where the cursor stands, so moving it without typing also needs a new
    // pass.
    connect(&field, &QPlainTextEdit::cursorPositionChanged, this, [this] { _page.schedule(); });
    connect(&field, &ComposerField::picturePasted, this, &ComposerController::_pastePicture);
    connect(&field, &ComposerField::spoilerAsked, this, &ComposerController::_wrapSpoiler);
    connect(&_composer->mentions(), &MentionSuggestions::picked, this, &ComposerController::_pickMention);
    // Lets eventFilter see key presses before the field does, which is how Enter sends instead of
    // adding a line.
    field.installEventFilter(this);
}

// An edit takes precedence over a reply, and with neither the banner is removed. A message without
// content gets an empty preview.
void ComposerController::_deriveBanner(const ChatDto &chat, const std::optional<UserPublic> &peer) {
    if (_state->editing) {
        const std::optional<MessageContent> &content = (*_state->editing)->content;
        _composer->setBanner(Composer::Banner{Glyphs::edit(), QStringLiteral("Редактирование"),
                                              content ? content->previewFor(true) : QString()});
    } else if (_state->replyTo) {
        const std::optional<MessageContent> &content = (*_state->replyTo)->content;
        const bool mine = (*_state->replyTo)->senderId == _providers.client().signedInId();
        _composer->setBanner(Composer::Banner{Glyphs::reply(), replyTitle(mine, chat.isGroup(), peer),
                                              content ? content->previewFor(true) : QString()});
    } else {
        _composer->setBanner(std::nullopt);
    }
}

void ComposerController::_derivePanel(bool stickers) {
    // Built when first opened, then kept through closing and reopening. It is rebuilt while open
    // if the sticker permission changes: opened with stickers and then forbidden, stickers is
    // false against a remembered true, so a new panel without the sticker view replaces it,
    // starting at tab 0.
    if (_panelOpen && (!_composer->panel() || stickers != _panelStickers)) {
        _panelStickers = stickers;
        QWidget *stickerView =
            stickers ? new StickerPanel(_providers, [this](const MediaRef &media) { sendSticker(media); }) : nullptr;
        // A pick or a backspace changes the field, whose change listener
        // sends the typing notice and keeps the draft.
        auto *emojiView = new EmojiPanel(_composer->field(), [this] { _page.schedule(); }, _providers.client().prefs());
        _composer->setPanel(new ComposerPanel(
            stickers ? _panelTab : 0, [this](int tab) { _panelTab = tab; }, emojiView, stickerView));
    }
    _composer->setPanelOpen(_panelOpen);
}

// The session must exist before the composer, whose constructor takes a reference to it, so _make
// reaches it through here too.
RecordSession &ComposerController::_recordSession() {
    if (!_record) {
        // The composer follows the session itself; the page keeps it, among its children.
        _record = new RecordSession(
            _chatId, _model, [this](const QString &text) { _snack(text); }, _page.widget, RecordTimings(),
            &_page.widget);
    }
    return *_record;
}

// Replaces the text without a typing notice: textChanged fires inside setPlainText, while the flag
// is still up. The draft is still written by _onInput unless an edit is on, so callers must set or
// reset _state->editing before calling this.
void ComposerController::_setText(const QString &text) {
    _programChange = true;
    _composer->field().setPlainText(text);
    // setPlainText leaves the cursor at the start, so it is moved to where typing would go on.
    _composer->field().moveCursor(QTextCursor::End);
    _programChange = false;
}

void ComposerController::_onInput() {
    if (!_programChange) {
        _model.sendTyping(_chatId);
    }
    // Text typed into an edit belongs to the message and must not overwrite the chat's draft.
    if (!_state->editing) {
        _model.setDraft(_chatId, _composer->field().toPlainText());
    }
    _page.schedule();
}

void ComposerController::_snack(const QString &text) {
    SnackBarHost::of(_page.widget).show(text);
}

// --- Sending, replies and edits ---

void ComposerController::send() {
    // Trimming is only for the emptiness test; the text goes on with its spaces and line breaks.
    // Sending an empty edit does nothing and leaves the edit open.
    const QString text = _composer->field().toPlainText();
    if (text.trimmed().isEmpty()) {
        return;
    }
    // A command is recognised only outside an edit, so a message can be edited into text that
    // looks like one. It leaves a pending reply in place.
    if (!_state->editing && serverCommand(text)) {
        _setText(QString());
        startDetached(runServerCommand(_page.widget, _providers, text), QStringLiteral("Команда"));
        return;
    }
    // Copies are taken before the state is cleared below, since the tasks at the end still need
    // them.
    const std::optional<ChatThread::Message> edited = _state->editing;
    const std::optional<ChatThread::Message> reply = _state->replyTo;
    const bool hadFocus = _composer->field().hasFocus();
    // Reset before _setText, so that clearing the field also clears the stored draft. After an
    // edit, _restoreDraft then writes the earlier draft back into both.
    _state->editing.reset();
    _setText(QString());
    _state->replyTo.reset();
    _page.schedule();
    if (edited) {
        _restoreDraft();
    }
    if (hadFocus) {
        // Looks again on the next turn of the event loop and returns the focus if the field has
        // lost it. With this as the context object, the call is dropped if the controller is gone
        // by then.
        QTimer::singleShot(0, this, [this] {
            if (_composer && !_composer->field().hasFocus()) {
                _composer->field().setFocus();
            }
        });
    }
    if (edited) {
        startDetached(_saveEdit(QPointer<ComposerController>(this), _model, *edited, text), QStringLiteral("Правка"));
        return;
    }
    Haptics::light();
    const std::optional<qint64> replyTo = reply ? std::optional<qint64>((*reply)->id) : std::nullopt;
    startDetached(_sendText(QPointer<ComposerController>(this), _model, _chatId, text, replyTo),
                  QStringLiteral("Отправка"));
}

// A reply and an edit exclude each other, so an open edit is cancelled first, which also brings
// the draft back. The reply is stored even without a composer, and the next derive shows it.
void ComposerController::startReply(const ChatThread::Message &message) {
    if (_state->editing) {
        cancelEdit();
    }
    _state->replyTo = message;
    _page.schedule();
    if (_composer) {
        _composer->field().setFocus();
    }
}

// Reads and clears the reply in one step, so one reply is not attached to two sends in a row.
std::optional<qint64> ComposerController::_takeReply() {
    if (!_state->replyTo) {
        return std::nullopt;
    }
    const qint64 id = (*_state->replyTo)->id;
    _state->replyTo.reset();
    _page.schedule();
    return id;
}

void ComposerController::startEdit(const ChatThread::Message &message) {
    if (!_composer) {
        return;
    }
    // Moving from one edit straight to another must keep the first draft. With draft "abc",
    // editing "one" and then "two" leaves "abc" set aside, because by the second call the field
    // holds "one".
    if (!_state->draftBeforeEdit && !_state->editing) {
        _state->draftBeforeEdit = _composer->field().toPlainText();
    }
    // Set before _setText, otherwise _onInput would save the message's text as the chat's draft.
    _state->editing = message;
    _state->replyTo.reset();
    _setText(message->content ? message->content->text() : QString());
    _page.schedule();
    _composer->field().setFocus();
}

void ComposerController::cancelEdit() {
    _state->editing.reset();
    _setText(QString());
    _restoreDraft();
    _page.schedule();
}

// Taking the value out leaves nothing set aside, so the next edit captures a fresh draft. An empty
// draft needs no write, as the callers have already emptied the field.
void ComposerController::_restoreDraft() {
    const std::optional<QString> draft = std::exchange(_state->draftBeforeEdit, std::nullopt);
    if (draft && !draft->isEmpty()) {
        _setText(*draft);
    }
}

// --- Panel and attachments ---

void ComposerController::toggleEmoji() {
    _panelOpen = !_panelOpen;
    _page.schedule();
    if (_composer) {
        _composer->field().setFocus();
    }
}

void ComposerController::sendSticker(const MediaRef &media) {
    startDetached(_sendStickerTask(QPointer<ComposerController>(this), _model, _chatId, media, _takeReply()),
                  QStringLiteral("Стикер"));
}

// The reply is taken before the menu opens. The composer state is passed as the owner, so the
// menu's work is tied to that state and not to this controller.
void ComposerController::attach() {
    const std::optional<ChatDto> chat = _model.byId(_chatId);
    const bool photos = !chat || !_photosForbidden(*chat);
    startDetached(showAttachMenu(_page.widget, *_state, _providers, _chatId, photos, _takeReply()),
                  QStringLiteral("Вложения"));
}

// --- What awaits: each holds this by a QPointer and checks it after every await ---

QCoro::Task<void> ComposerController::_sendText(QPointer<ComposerController> self, ChatsModel &model, qint64 chatId,
                                                QString text, std::optional<qint64> replyTo) {
    try {
        co_await model.sendText(chatId, text, replyTo);
    } catch (const ApiError &e) {
        if (self) {
            self->_snack(e.message());
        }
        co_return;
    }
    if (self) {
        self->_page.toBottom();
    }
}

// An edit changes a message where it stands, so unlike _sendText this does not bring the feed to
// its end.
QCoro::Task<void> ComposerController::_saveEdit(QPointer<ComposerController> self, ChatsModel &model,
                                                ChatThread::Message message, QString text) {
    try {
        co_await model.editText(message, text);
    } catch (const ApiError &e) {
        if (self) {
            self->_snack(e.message());
        }
    }
}

QCoro::Task<void> ComposerController::_sendStickerTask(QPointer<ComposerController> self, ChatsModel &model,
                                                       qint64 chatId, MediaRef media, std::optional<qint64> replyTo) {
    // The failure is collected first, so one check of self covers success and every caught error.
    // An ApiError's message is shown as it is, while the other two kinds get the sticker prefix.
    std::optional<QString> failure;
    try {
        co_await model.sendSticker(chatId, media, replyTo);
    } catch (const ApiError &e) {
        failure = e.message();
    } catch (const TazuError &e) {
        failure = kStickerFailed + e.message();
    } catch (const std::exception &e) {
        failure = kStickerFailed + QString::fromUtf8(e.what());
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        self->_snack(*failure);
    } else {
        self->_page.toBottom();
    }
}

} // namespace tazu
