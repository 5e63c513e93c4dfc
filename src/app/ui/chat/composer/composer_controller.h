#pragma once

#include "app/state/chat_thread.h"
#include "app/ui/chat/composer/file_intake.h"
#include "protocol/user_public.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;

namespace tazu {

class ChatsModel;
class Composer;
class ComposerState;
class Navigation;
class Providers;
class RecordSession;
struct ChatDto;
struct MediaRef;

// What a chat's composer does: sending, replies and edits, the draft, the
// emoji and sticker panel, attachments and files handed to the chat, and the
// field's keys, mentions, spoilers and pasted pictures. The page decides when
// the composer shows; this makes it on first need and keeps it current.
class ComposerController final : public QObject {
    Q_OBJECT

public:
    // What the page lends: itself as the host of dialogs and snacks, a fresh
    // look at the end of this turn, a place in its column for the composer
    // once made, and its feed brought to the end after a send.
    struct Page {
        QWidget &widget;
        std::function<void()> schedule;
        std::function<void(Composer &)> place;
        std::function<void()> toBottom;
    };
    // Starts sending files, over the page and while the composer's state lives; tests put a double here.
    using SendFiles = std::function<QCoro::Task<void>(QWidget &, QObject &, Providers &, qint64, QList<IncomingFile>,
                                                      std::optional<qint64>)>;

    ComposerController(Providers &providers, Navigation &navigation, qint64 chatId,
                       std::shared_ptr<ComposerState> state, Page page);
    // Keeps the text as the chat's draft and takes the composer away.
    ~ComposerController() override;

    // Made on the first derive that shows it.
    [[nodiscard]] Composer *composer() const { return _composer; }
    // Makes the composer when needed and brings its banner, buttons, mention
    // suggestions and panel up to date with the chat.
    void derive(const ChatDto &chat, const std::optional<UserPublic> &peer);
    void setSendFiles(SendFiles send) { _sendFiles = std::move(send); }

    void send();
    void startReply(const ChatThread::Message &message);
    void startEdit(const ChatThread::Message &message);
    void cancelEdit();
    void toggleEmoji();
    void sendSticker(const MediaRef &media);
    void attach();
    // The one entry for files handed to the chat: dropped, pasted or shared.
    void intake(const QList<IncomingFile> &files);
    // A letter typed while the feed has focus goes on in the field; false when it is not the field's.
    bool typeInto(const QKeyEvent &event);
    // Whether a file of that name goes as a photo or a video.
    [[nodiscard]] static bool pictureName(const QString &name);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _make();
    void _deriveBanner(const ChatDto &chat, const std::optional<UserPublic> &peer);
    void _derivePanel(bool stickers);
    RecordSession &_recordSession();
    std::optional<qint64> _takeReply();
    void _restoreDraft();
    void _setText(const QString &text);
    void _onInput();
    void _snack(const QString &text);

    // The field's input (composer_input.cpp).
    bool _key(const QKeyEvent &event);
    [[nodiscard]] QList<UserPublic> _participants(const ChatDto &chat) const;
    [[nodiscard]] QList<UserPublic> _mentionSuggestions(const ChatDto &chat) const;
    void _pickMention(const UserPublic &user);
    void _wrapSpoiler();
    [[nodiscard]] std::optional<ChatThread::Message> _lastOwnText() const;
    void _pastePicture(const QString &mimeType, const QByteArray &bytes);
    [[nodiscard]] bool _photosForbidden(const ChatDto &chat) const;

    static QCoro::Task<void> _sendText(QPointer<ComposerController> self, ChatsModel &model, qint64 chatId,
                                       QString text, std::optional<qint64> replyTo);
    static QCoro::Task<void> _saveEdit(QPointer<ComposerController> self, ChatsModel &model,
                                       ChatThread::Message message, QString text);
    static QCoro::Task<void> _sendStickerTask(QPointer<ComposerController> self, ChatsModel &model, qint64 chatId,
                                              MediaRef media, std::optional<qint64> replyTo);

    Providers &_providers;
    Navigation &_navigation;
    ChatsModel &_model;
    qint64 _chatId;
    // Kept with the page value: a page rebuilt for the other layout finds it again.
    std::shared_ptr<ComposerState> _state;
    Page _page;
    SendFiles _sendFiles;
    Composer *_composer = nullptr;
    RecordSession *_record = nullptr;
    bool _panelOpen = false;
    int _panelTab = 0;
    bool _panelStickers = false;
    bool _programChange = false;
};

} // namespace tazu
