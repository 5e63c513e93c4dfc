// The composer's input: its keys, mention suggestions, spoilers, letters
// typed while the feed has focus, pasted pictures and the one entry for files
// handed to the chat.

#include "app/ui/chat/composer/composer_controller.h"

#include "app/data/chat_message.h"
#include "app/data/media_format.h"
#include "app/data/message_content.h"
#include "app/data/text_markup.h"
#include "app/state/chats_model.h"
#include "app/state/groups_model.h"
#include "app/state/tazu_client.h"
#include "app/state/users_model.h"
#include "app/ui/chat/composer/composer.h"
#include "app/ui/chat/composer/composer_state.h"
#include "app/ui/chat/composer/mention_suggestions.h"
#include "app/ui/nav/navigation.h"
#include "app/ui/nav/providers.h"
#include "protocol/chat_dto.h"
#include "protocol/group_dto.h"
#include "protocol/rules.h"
#include "util/detached.h"

#include <QKeyEvent>
#include <QSet>

#include <algorithm>

namespace tazu {

namespace {

const QString kNoFiles = QStringLiteral("Сюда пока нельзя отправить файлы");
const QString kNoPhotos = QStringLiteral("Фото и видео в этой группе выключены");
const QString kSpoilerMark = QStringLiteral("||");

// Qt reports the main key as Key_Return and the keypad's as Key_Enter with KeypadModifier, so a
// keypad Enter is left to the field.
bool isEnter(const QKeyEvent &event) {
    // The keypad's Enter is not the main Enter.
    return event.key() == Qt::Key_Return ||
           (event.key() == Qt::Key_Enter && !event.modifiers().testFlag(Qt::KeypadModifier));
}

} // namespace

// Returning true swallows the event, so a key that _key handled never reaches the field. Focus
// changes only schedule a pass, because suggestions are shown only while the field has focus, and
// then go on as usual.
bool ComposerController::eventFilter(QObject *watched, QEvent *event) {
    if (!_composer || watched != &_composer->field()) {
        return QObject::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::KeyPress:
        return _key(static_cast<const QKeyEvent &>(*event));
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        _page.schedule();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

bool ComposerController::_key(const QKeyEvent &event) {
    // Qt on macOS also sets KeypadModifier for the arrow keys; without the mask, the plain Up test
    // below would fail there. isEnter gets the untouched event because it needs that flag.
    const Qt::KeyboardModifiers mods = event.modifiers() & ~Qt::KeypadModifier;
    if (isEnter(event) && !mods.testFlag(Qt::ShiftModifier)) {
        // A held Enter sends once; its repeats would each add a line.
        if (!event.isAutoRepeat()) {
            send();
        }
        return true;
    }
    // Below this point a held key belongs to the field, so holding Up or Escape cannot start or
    // cancel things by repetition.
    if (event.isAutoRepeat()) {
        return false;
    }
    // Needs a truly empty field: with even one space in it, Up stays an ordinary cursor key.
    // Without a suitable message the key also goes on to the field.
    if (event.key() == Qt::Key_Up && mods == Qt::NoModifier && !_state->editing &&
        _composer->field().toPlainText().isEmpty()) {
        if (const std::optional<ChatThread::Message> last = _lastOwnText()) {
            startEdit(*last);
            return true;
        }
        return false;
    }
    // One press undoes one thing, the edit before the reply. With neither pending, the key is
    // passed on.
    if (event.key() == Qt::Key_Escape) {
        if (_state->editing) {
            cancelEdit();
            return true;
        }
        if (_state->replyTo) {
            _state->replyTo.reset();
            _page.schedule();
            return true;
        }
        return false;
    }
    if (event.key() == Qt::Key_P && mods.testFlag(Qt::ShiftModifier) &&
        (mods.testFlag(Qt::ControlModifier) || mods.testFlag(Qt::MetaModifier))) {
        _wrapSpoiler();
        return true;
    }
    return false;
}

// Collects whom a mention may name, without this user, zero ids and usernames the rules reject.
// Sources go in order: group members, member ids found in the cache, then senders in the thread.
// The first entry for an id wins, so user 7 taken from the member list is not added again as a
// sender.
QList<UserPublic> ComposerController::_participants(const ChatDto &chat) const {
    TazuClient &client = _providers.client();
    UsersModel &users = client.users();
    const qint64 myId = client.signedInId();
    QList<UserPublic> out;
    QSet<qint64> seen;
    const auto add = [&](const std::optional<UserPublic> &user) {
        if (!user || user->id == 0 || user->id == myId || seen.contains(user->id) ||
            Rules::usernameError(user->username)) {
            return;
        }
        seen.insert(user->id);
        out.append(*user);
    };
    if (!chat.isGroup()) {
        const std::optional<UserPublic> peer = chat.peer ? users.cached(chat.peer->id) : std::nullopt;
        // The cached user is preferred over the copy inside the chat, which serves when the cache
        // has none.
        add(peer ? peer : chat.peer);
        return out;
    }
    if (const std::optional<GroupDto> group = client.groups().info(_chatId)) {
        for (const GroupMemberDto &member : group->members) {
            add(member.user);
        }
    }
    for (const qint64 id : chat.memberIds) {
        add(users.cached(id));
    }
    for (const ChatThread::Message &message : _model.sharedThread(_chatId)->messages) {
        add(users.cached(message->senderId));
    }
    return out;
}

// Needs the composer to exist; derive calls it after _make. Without focus, with a selection or
// without a mention being typed at the cursor, the list is empty.
QList<UserPublic> ComposerController::_mentionSuggestions(const ChatDto &chat) const {
    const ComposerField &field = _composer->field();
    if (!field.hasFocus() || field.textCursor().hasSelection()) {
        return {};
    }
    const std::optional<MentionTail> tail = mentionTailAt(field.toPlainText(), field.textCursor().position());
    if (!tail) {
        return {};
    }
    return mentionMatches(_participants(chat), tail->query, [](const UserPublic &user) { return user.username; });
}

void ComposerController::_pickMention(const UserPublic &user) {
    ComposerField &field = _composer->field();
    const MentionReplacement next =
        replaceMentionTail(field.toPlainText(), field.textCursor().position(), user.username);
    // _setText puts the cursor at the end of the text, so the position worked out for the
    // replacement is restored afterwards. A mention picked in mid-sentence thus leaves the cursor
    // by the mention.
    _setText(next.text);
    QTextCursor cursor = field.textCursor();
    cursor.setPosition(static_cast<int>(next.cursor));
    field.setTextCursor(cursor);
    field.setFocus();
    // _setText suppresses the typing notice, but a pick is the user's own input, so the notice is
    // sent here.
    _model.sendTyping(_chatId);
    _page.schedule();
}

void ComposerController::_wrapSpoiler() {
    ComposerField &field = _composer->field();
    QTextCursor cursor = field.textCursor();
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    // selectedText gives line breaks as paragraph separators, and insertText turns those back into
    // new lines, so a selection over several lines keeps its shape.
    const QString inner = cursor.selectedText();
    cursor.insertText(kSpoilerMark + inner + kSpoilerMark);
    // The offset 2 is the length of kSpoilerMark and must change with it. In "abc def" with "def"
    // selected, start 4 and end 7 become 6 and 9, which again covers "def" inside the marks. With
    // no selection, the cursor ends up between the two marks, ready for typing.
    cursor.setPosition(start + 2);
    cursor.setPosition(end + 2, QTextCursor::KeepAnchor);
    field.setTextCursor(cursor);
}

// Walks from the end of the thread to the first message that can be edited as text. If the list
// ends with an own text, a peer's text and an own sticker, the sticker and the peer's text are
// passed over and the own text is returned.
std::optional<ChatThread::Message> ComposerController::_lastOwnText() const {
    const qint64 myId = _providers.client().signedInId();
    const QList<ChatThread::Message> &messages = _model.sharedThread(_chatId)->messages;
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        const ChatMessage &m = **it;
        if (m.senderId == myId && m.id != 0 && !m.deleted && !m.vanishing && m.content &&
            m.content->kind() == u"text") {
            return *it;
        }
    }
    return std::nullopt;
}

bool ComposerController::typeInto(const QKeyEvent &event) {
    const QString text = event.text();
    const Qt::KeyboardModifiers blocked = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    // Control characters such as Tab, Enter, Escape and Delete, and shortcuts with Ctrl, Alt or
    // Meta, stay with the feed; Shift is allowed for capitals. A field that already has focus gets
    // the key itself, so inserting here would double the letter.
    if (!_composer || !_composer->isVisibleTo(&_page.widget) || text.isEmpty() || text.front().unicode() <= 31 ||
        text.front().unicode() == 127 || (event.modifiers() & blocked) || _composer->field().hasFocus()) {
        return false;
    }
    ComposerField &field = _composer->field();
    QTextCursor cursor = field.textCursor();
    // Inserted through the cursor and not through _setText, so it counts as typing: the notice is
    // sent and an existing selection is replaced.
    cursor.insertText(text);
    field.setTextCursor(cursor);
    field.setFocus();
    return true;
}

bool ComposerController::_photosForbidden(const ChatDto &chat) const {
    return chat.rulesBindMe() && !chat.policy.photos;
}

// Goes by the name alone and never looks at the contents.
bool ComposerController::pictureName(const QString &name) {
    const QString mime = mimeForName(name);
    return mime.startsWith(u"image/") || mime.startsWith(u"video/");
}

void ComposerController::_pastePicture(const QString &mimeType, const QByteArray &bytes) {
    const std::optional<ChatDto> chat = _model.byId(_chatId);
    if (!chat || bytes.isEmpty()) {
        return;
    }
    // Checked here as well as in intake, because intake judges by the file name and a pasted
    // picture is known to be one whatever its name.
    if (_photosForbidden(*chat)) {
        _snack(kNoPhotos);
        return;
    }
    IncomingFile file;
    // The part after the slash becomes the extension: "image/png" gives "Картинка.png".
    file.name = QStringLiteral("Картинка.") + mimeType.section(u'/', -1);
    file.bytes = bytes;
    file.size = bytes.size();
    intake({file});
}

void ComposerController::intake(const QList<IncomingFile> &files) {
    // Files are dropped silently when another chat is the open one.
    if (files.isEmpty() || _navigation.openChatId() != _chatId) {
        return;
    }
    const std::optional<ChatDto> chat = _model.byId(_chatId);
    // Posting closed by a silence or to admins only refuses files as it refuses text.
    if (!chat || !_model.canSend(_chatId) || !chat->canPost()) {
        _snack(kNoFiles);
        return;
    }
    // One picture refuses the whole batch: with a document and a photo handed over together,
    // neither goes. Both refusals come before _takeReply, so the pending reply survives them.
    if (_photosForbidden(*chat) &&
        std::ranges::any_of(files, [](const IncomingFile &file) { return pictureName(file.name); })) {
        _snack(kNoPhotos);
        return;
    }
    startDetached(_sendFiles(_page.widget, *_state, _providers, _chatId, files, _takeReply()),
                  QStringLiteral("Файлы"));
}

} // namespace tazu
