/*
 * Builds a repeatable chat history and shows it in a live feed widget without a server. World
 * registers the senders with the offline client, makes the messages oldest first, and hands them
 * over as a thread before it creates the view. Texts draw from one generator with a fixed seed, so
 * changing the order or number of draws changes every later text. After construction, paint() can
 * be called repeatedly and renders the current state of the viewport into one reused image.
 */
#pragma once

// The message feed over 10,000 messages made in memory (a group of 20
// senders; texts of 20 to 400 characters, one in ten with spoilers, links or
// mentions; one in ten a photo with a 48 × 36 preview), 1280 × 800 at pixel
// ratio 1, shared by the feed and page benchmarks.

#include "smoke_run.h"
#include "ui/chat/feed/feed_world.h"

#include "app/state/users_model.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>

namespace tazu::bench {

using namespace tazu::test;

constexpr qint64 kChat = 77;
inline const int kMessages = sized(10000, 200);
constexpr int kSenders = 20;
constexpr int kStep = 60;
constexpr int kPage = 50;
constexpr QSize kWindow(1280, 800);

inline QByteArray preview() {
    QImage image(48, 36, QImage::Format_RGB32);
    image.fill(QColor(0x6a, 0x8c, 0xaf));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 70);
    return bytes;
}

inline QString textOf(QRandomGenerator &random, int i) {
    static const QString words = QStringLiteral(
        "мы обсуждали планы на выходные и решили что поедем за город если погода позволит а вечером соберёмся ");
    // bounded(381) yields 0 to 380, so the length lies between 20 and 400.
    const int length = 20 + int(random.bounded(381));
    // One copy more than the whole quotient always suffices: for a phrase of 100 characters and a
    // length of 250, 1 + 2 copies give 300, cut to 250.
    QString text = words.repeated(1 + length / int(words.size())).left(length);
    // Index 3 gets a spoiler, 13 a link, 23 a mention, and 33 a spoiler again. The addition comes
    // after the cut, so these texts can exceed 400 characters.
    if (i % 10 == 3) {
        switch (i % 3) {
        case 0:
            text += QStringLiteral(" ||секрет %1||").arg(i);
            break;
        case 1:
            text += QStringLiteral(" https://example.org/p/%1").arg(i);
            break;
        default:
            // Matches the usernames that World registers: message 23 mentions sender_103, who has
            // id 5 and is also its sender.
            text += QStringLiteral(" @sender_%1").arg(100 + i % kSenders);
            break;
        }
    }
    return text;
}

inline ChatThread::Message messageOf(QRandomGenerator &random, qint64 id, qint64 time, int i, const QByteArray &thumb) {
    const qint64 sender = 2 + i % kSenders;
    if (i % 10 == 7) {
        MediaRef ref;
        // The id in hexadecimal, padded to 32 digits, keeps each photo's media id distinct:
        // 1000007 becomes 27 zeros and f4247.
        ref.id = QStringLiteral("%1").arg(id, 32, 16, QLatin1Char('0'));
        ref.key = QByteArray(32, 'k');
        ref.size = 120000;
        ref.mime = QStringLiteral("image/jpeg");
        ref.w = 1600;
        ref.h = 1200;
        ref.thumb = thumb;
        Json extra{{"media", ref.toJson()}};
        return std::make_shared<ChatMessage>(kChat, QString(), time, id, sender,
                                             MessageContent(QStringLiteral("photo"), QString(), std::nullopt, extra));
    }
    return std::make_shared<ChatMessage>(kChat, QString(), time, id, sender, MessageContent::text(textOf(random, i)));
}

// The history, the feed in its window, and a frame painted into an image.
struct World {
    World() : random(29), thumb(preview()), image(kWindow, QImage::Format_ARGB32_Premultiplied) {
        image.setDevicePixelRatio(1);
        QList<UserPublic> users;
        for (int s = 0; s < kSenders; ++s) {
            UserPublic user;
            user.id = 2 + s;
            user.username = QStringLiteral("sender_%1").arg(100 + s);
            user.displayName = QStringLiteral("Участник %1").arg(s + 1);
            users.append(user);
        }
        offline.client.users().putAll(users);
        ChatDto chat;
        chat.id = kChat;
        chat.kind = QStringLiteral("group");
        chat.myRole = QStringLiteral("member");
        QList<ChatThread::Message> messages;
        const qint64 start = QDateTime(QDate(2026, 6, 1), QTime(9, 0)).toMSecsSinceEpoch();
        for (int i = 0; i < kMessages; ++i) {
            // Messages are 2.5 minutes apart, so 10,000 of them span about 17 days.
            messages.append(messageOf(random, kFirstId + i, start + qint64(i) * 150'000, i, thumb));
        }
        thread = offline.chat(chat, messages);
        window.resize(kWindow);
        feed = new MessageFeedView(offline.providers, delegate, kChat, &window);
        feed->setGeometry(window.rect());
        window.show();
        // Lets the events queued by show() run now rather than during the first measured frame.
        QApplication::processEvents();
    }

    void paint() {
        image.fill(QColor(0xc6, 0xdc, 0xb4));
        feed->viewport()->render(&image);
    }

    static constexpr qint64 kFirstId = 1'000'000;
    QRandomGenerator random;
    QByteArray thumb;
    OfflineClient offline;
    RecordingDelegate delegate;
    // Declared after offline and delegate, so it is destroyed before them and takes the feed, its
    // child, along while both still exist.
    QWidget window;
    MessageFeedView *feed = nullptr;
    std::shared_ptr<ChatThread> thread;
    QImage image;
};

} // namespace tazu::bench
