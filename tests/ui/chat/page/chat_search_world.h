#pragma once

#include "chat_page_world.h"

#include "app/data/chat_message.h"
#include "app/data/message_content.h"
#include "app/state/e2e_model.h"
#include "app/ui/chat/search/chat_search.h"
#include "app/ui/chat/search/chat_search_list.h"
#include "e2e/e2e_engine.h"
#include "support/run_sync.h"

#include <QUuid>

namespace tazu::test {

inline const QString kFir = QStringLiteral("ёлка в парке");
inline const QString kFirPlain = QStringLiteral("Елка у дома");
inline const QString kBall = QStringLiteral("красный большой шар");
inline const QString kSpoiler = QStringLiteral("секрет: ||пароль от подвала||");
inline const QString kLink = QStringLiteral("смотри https://example.org/page");
inline const QString kPhotoName = QStringLiteral("Закат_над_морем.JPG");
inline const QString kFileName = QStringLiteral("Отчёт за год.pdf");

// B's page over a direct chat with A: A posts a history (texts with "ё", a
// spoiler and a link, a photo and a file with names), two messages of it
// before B's device signed in, so B holds no key for them.
class ChatSearchWorld : public ChatPageWorld {
protected:
    void SetUp() override {
        ChatPageWorld::SetUp();
        ClientSlot &a = slot();
        ClientSlot &b = slot();
        alice = &ready(a, QStringLiteral("alice_search"));
        ready(b, QStringLiteral("bob_search"));
        chatId = direct(*alice, *b.client);
        close(b);
        // Sealed for B's first device only: B's next device holds no key for them.
        post(*alice, chatId, QStringLiteral("до входа 1"));
        post(*alice, chatId, QStringLiteral("до входа 2"));
        bob = &newDevice(slot(), QStringLiteral("bob_search"));
    }

    MessageDto say(qint64 chat, const MessageContent &content) {
        const QString clientId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        return runSync(alice->e2e().engine()->send(chat, clientId, {}, content.toBytes()));
    }

    static MessageContent withMedia(const QString &kind, const QString &name, const QString &mime, int seed) {
        MediaRef ref;
        ref.id = QStringLiteral("%1").arg(seed, 32, 16, QChar(u'a'));
        ref.key = QByteArray(32, char(seed));
        ref.size = 1000;
        ref.mime = mime;
        ref.name = name;
        return MessageContent(kind).withExtra("media", ref.toJson());
    }

    // `count` messages in all, the special ones among the oldest.
    void history(qint64 chat, int count) {
        const QList<MessageContent> special{
            MessageContent::text(kFir),
            MessageContent::text(kFirPlain),
            MessageContent::text(kBall),
            withMedia(QStringLiteral("photo"), kPhotoName, QStringLiteral("image/jpeg"), 1),
            withMedia(QStringLiteral("file"), kFileName, QStringLiteral("application/pdf"), 2),
            MessageContent::text(kSpoiler),
            MessageContent::text(kLink),
        };
        for (int i = 0; i < count; ++i) {
            const int s = i - 3;
            say(chat, s >= 0 && s < special.size() ? special[s]
                                                   : MessageContent::text(QStringLiteral("сообщение %1").arg(i)));
        }
    }

    // Opens the search over B's page as Ctrl+F does and gives the dialog.
    ChatSearchDialog *openSearch(ChatView &page) {
        ChatViewProbe::search(page);
        QApplication::processEvents();
        return page.window()->findChild<ChatSearchDialog *>();
    }

    static QStringList found(const ChatSearchDialog &dialog) {
        QStringList texts;
        for (const ChatThread::Message &m : dialog.list().results()) {
            const std::optional<MediaRef> media = m->media();
            texts.append(media ? media->name : m->content->text());
        }
        return texts;
    }

    [[nodiscard]] int pages(qint64 since, qint64 chat) {
        return count(log(since), QStringLiteral("GET"), QStringLiteral("/api/chats/%1/messages").arg(chat));
    }

    TazuClient *alice = nullptr;
    TazuClient *bob = nullptr;
    qint64 chatId = 0;
};

} // namespace tazu::test
