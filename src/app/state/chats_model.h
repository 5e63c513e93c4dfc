#pragma once

#include "app/state/chat_drafts.h"
#include "app/state/chat_thread.h"
#include "app/state/typing_indicators.h"
#include "protocol/chat_dto.h"
#include "protocol/message_dto.h"
#include "protocol/reaction_dto.h"
#include "protocol/user_public.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace tazu {

class AccountContext;
class E2eModel;
class FrameRouter;
class MediaService;
class MessageContent;
class Prefs;
class StickersModel;
class UsersModel;
struct ClientTimings;
struct MediaRef;
struct P2pFileInfo;

// The client's state of conversations: the chat list with last messages,
// unread counts and read marks, the loaded history of every chat opened
// since sign-in, the chat list's previews, and the received messages that
// wait for the end-to-end engine. Cleared in place when the account changes.
class ChatsModel final : public QObject {
    Q_OBJECT

public:
    using Message = ChatThread::Message;

    // Shown instead of a message's content.
    static const QString waitingText;
    static const QString noKeyText;

    // The models and settings the chats read and drive.
    struct Needs {
        Prefs &prefs;
        UsersModel &users;
        E2eModel &e2e;
        MediaService &media;
        StickersModel &stickers;
    };

    ChatsModel(AccountContext &account, Needs needs, const ClientTimings &timings);
    ~ChatsModel() override;

    // --- The chat list ---
    // In the server's order after a load; newest last message first after any change.
    [[nodiscard]] const QList<ChatDto> &chats() const { return _chats; }
    // True after the first successful load; the list shows a spinner until then.
    [[nodiscard]] bool loaded() const { return _loaded; }
    // The chat on screen while the application is in the foreground.
    [[nodiscard]] std::optional<qint64> visibleChatId() const { return _visibleChatId; }
    void setVisibleChatId(std::optional<qint64> chatId) { _visibleChatId = chatId; }
    [[nodiscard]] std::optional<ChatDto> byId(qint64 chatId) const;
    // The direct chat with that user.
    [[nodiscard]] std::optional<ChatDto> directWith(qint64 userId) const;
    // The direct chat with oneself.
    [[nodiscard]] bool isSaved(const std::optional<ChatDto> &chat) const;
    [[nodiscard]] bool canSend(qint64 chatId) const;
    // The members the chat shows, its peer included; none for a chat not listed.
    [[nodiscard]] std::optional<QList<qint64>> shownMembers(qint64 chatId) const;
    [[nodiscard]] std::optional<QString> preview(qint64 chatId) const;
    // Recomputes the preview from the chat's last message (member names may have arrived).
    void refreshPreview(qint64 chatId);

    // --- Drafts and typing ---
    [[nodiscard]] std::optional<QString> draft(qint64 chatId) const { return _drafts.draft(chatId); }
    void setDraft(qint64 chatId, const QString &text, bool notify = false) { _drafts.setDraft(chatId, text, notify); }
    void sendTyping(qint64 chatId) { _typing.sendTyping(chatId); }
    [[nodiscard]] std::optional<TypingInfo> typingIn(qint64 chatId) const { return _typing.typingIn(chatId); }

    // --- History ---
    // Made empty on first use.
    [[nodiscard]] ChatThread &thread(qint64 chatId);
    // The same thread, for a screen that keeps it past this turn: clear() and
    // onGone() drop the model's copy, so a screen holding a reference would
    // dangle; a replaced thread shows as a different pointer.
    [[nodiscard]] std::shared_ptr<ChatThread> sharedThread(qint64 chatId) { return _threadPtr(chatId); }

    QCoro::Task<void> load();
    // The newest page of a chat, once.
    QCoro::Task<void> openThread(qint64 chatId);
    QCoro::Task<void> loadOlder(qint64 chatId);
    // After a reconnect: the list again and what the opened threads missed.
    QCoro::Task<void> catchUp();
    // Never fails.
    QCoro::Task<void> markRead(qint64 chatId);
    // No duration: muted without end; a zero duration lifts the mute.
    QCoro::Task<void> mute(qint64 chatId, std::optional<std::chrono::milliseconds> duration);
    QCoro::Task<qint64> openDirect(UserPublic user);
    QCoro::Task<qint64> openSaved();
    void clear();

    // --- Events the server pushes ---
    // Registers the frames below with the socket's router.
    void routeFrames(FrameRouter &router);
    QCoro::Task<void> onMessage(MessageDto dto, bool edit = false);
    void onDelete(qint64 chatId, qint64 messageId);
    void onRead(qint64 chatId, qint64 userId, qint64 upTo);
    void onTyping(qint64 chatId, qint64 userId, const QString &kind) { _typing.onTyping(chatId, userId, kind); }
    void onChat(const ChatDto &chat);
    void onGone(qint64 chatId);
    // No reaction: the user removed theirs.
    QCoro::Task<void> onReaction(qint64 chatId, qint64 messageId, qint64 userId, std::optional<ReactionDto> reaction);

    // ==== Sending, edits, deletes, reactions and forwarding (chats_model_sending.cpp,
    // chats_model_reactions.cpp, chats_model_forwarding.cpp) ====
    // The optional parts of a media message.
    struct MediaSend final {
        QString caption;
        std::optional<double> duration; // seconds
        Json extra = Json::object();
        std::optional<qint64> height;
        QString name;
        std::optional<qint64> replyTo;
        std::optional<QString> sourcePath;
        std::optional<QByteArray> thumb;
        std::optional<QByteArray> wave;
        std::optional<qint64> width;
    };

    // Sends never fail towards the caller: a failed delivery is the
    // message's failed status and error text, with a retry.
    QCoro::Task<void> sendText(qint64 chatId, QString text, std::optional<qint64> replyTo = std::nullopt);
    QCoro::Task<Message> sendMedia(qint64 chatId, QByteArray bytes, QString mime, QString kind, MediaSend options);
    QCoro::Task<void> sendSticker(qint64 chatId, MediaRef sticker, std::optional<qint64> replyTo = std::nullopt);
    QCoro::Task<Message> sendWallpaper(qint64 chatId, Json wallpaper, std::optional<QByteArray> bytes = std::nullopt,
                                       std::optional<QString> mime = std::nullopt);
    QCoro::Task<Message> sendTheme(qint64 chatId, Json theme, std::optional<QByteArray> bytes,
                                   std::optional<QString> mime, QString name);
    QCoro::Task<Message> sendP2p(qint64 chatId, P2pFileInfo info, std::optional<qint64> replyTo = std::nullopt);
    QCoro::Task<Message> sendCallRecord(qint64 chatId, qint64 dur, QString status, bool video);
    QCoro::Task<Message> sendSystem(qint64 chatId, QString text);
    QCoro::Task<void> retry(Message message);
    // Edits, deletes and reactions pass their failures on.
    QCoro::Task<void> editText(Message message, QString text);
    QCoro::Task<void> deleteMessage(Message message);
    // Removes an unsent message locally.
    void discardFailed(const Message &message);
    QCoro::Task<void> react(Message message, QString emoji);
    QCoro::Task<Message> forward(Message message, qint64 toChat, bool hideAuthor = false);
    // ==== End of sending ====

signals:
    void changed();
    // Every new message from another user that arrived by a frame, opened.
    void incoming(const tazu::ChatsModel::Message &message);
    // Every chat record learned from the server, after the list took it.
    void chatLearned(const tazu::ChatDto &chat);

private:
    // --- List, order and previews ---
    [[nodiscard]] qsizetype _indexOf(qint64 chatId) const;
    [[nodiscard]] qint64 _myId() const;
    void _replaceChat(const ChatDto &chat);
    void _sortChats();
    void _bumpChat(qint64 chatId, const MessageDto &dto, bool mine);
    [[nodiscard]] QString _previewText(const ChatMessage &message) const;
    QCoro::Task<void> _updatePreview(qint64 chatId, MessageDto dto);
    void _startPreview(qint64 chatId, const MessageDto &dto);

    // --- Threads ---
    [[nodiscard]] std::shared_ptr<ChatThread> _threadPtr(qint64 chatId);
    [[nodiscard]] std::shared_ptr<ChatThread> _existingThread(qint64 chatId) const;
    [[nodiscard]] bool _isCurrent(qint64 chatId, const std::shared_ptr<ChatThread> &thread) const;
    // True when the message is new to its thread (or the chat has no thread).
    bool _insert(const Message &message);
    // A page of messages opened together, in the page's order.
    QCoro::Task<QList<Message>> _openPage(QList<MessageDto> dtos);
    void _vanish(const Message &message);

    // --- Notices (chats_model_notices.cpp) ---
    // A system line in an opened chat: its message keys now reach somebody new.
    void _onFanOutGrew(qint64 chatId, qint64 userId, const QList<qint64> &newDevices);

    // --- Opening ---
    QCoro::Task<Message> _decrypt(MessageDto dto);
    void _park(const MessageDto &dto);
    void _unpark(qint64 id);
    void _onE2e();
    QCoro::Task<void> _unlockPending();
    QCoro::Task<void> _openReactions(Message message, QList<ReactionDto> reactions);
    QCoro::Task<std::optional<QString>> _openReaction(Message message, ReactionDto reaction);

    // ==== Sending (chats_model_sending.cpp and its neighbours) ====
    // Adds the outgoing copy to its thread and the preview.
    Message _outgoing(qint64 chatId, MessageContent content);
    QCoro::Task<Message> _send(qint64 chatId, MessageContent content);
    QCoro::Task<void> _deliver(Message message);
    QCoro::Task<void> _uploadIfNeeded(Message message);
    QCoro::Task<QList<qint64>> _mentionIds(qint64 chatId, QString text);
    QCoro::Task<void> _react(Message message, QString emoji);
    // The server copy of a message deleted while it was being sent; never fails.
    QCoro::Task<void> _withdraw(Message message, std::optional<MediaRef> media);
    // Forgets a deleted message's media here and deletes it on the server
    // when it was uploaded into that chat; never fails.
    QCoro::Task<void> _dropMedia(qint64 chatId, std::optional<MediaRef> media);
    // Why a forward into the chat is refused now, if it is.
    void _checkForwardTarget(qint64 toChat, const QString &kind, qint64 generation, qint64 userId) const;
    // The server's echo of a message the user deleted while it was being sent.
    [[nodiscard]] bool _isCancelledEcho(const MessageDto &dto) const;
    // Client ids of own messages deleted before their delivery ended.
    QSet<QString> _cancelled;
    // ==== End of sending ====

    AccountContext &_account;
    UsersModel &_users;
    E2eModel &_e2e;
    MediaService &_media;
    StickersModel &_stickers;
    const ClientTimings &_timings;
    ChatDrafts _drafts;
    QList<ChatDto> _chats;
    QHash<qint64, std::shared_ptr<ChatThread>> _threads;
    // Chat ids in the order their threads were made.
    QList<qint64> _threadOrder;
    QHash<qint64, QString> _previews;
    TypingIndicators _typing;
    QHash<qint64, MessageDto> _parked;
    // Parked ids in the order they were parked.
    QList<qint64> _parkOrder;
    bool _unlocking = false;
    bool _loaded = false;
    // System lines made on this device so far; numbers their keys.
    quint64 _notices = 0;
    std::optional<qint64> _visibleChatId;
    // Own reaction changes in progress and started, per message id.
    QHash<qint64, int> _reactInFlight;
    QHash<qint64, int> _reactGeneration;
};

} // namespace tazu
