/*
 * Checks which photo and video messages are shown together as one album. Each case builds messages
 * from short specs, runs the grouping and compares the result as a string of ids, with commas
 * inside a group and bars between groups. A message first has to qualify through its album id;
 * neighbours then join if album, sender and time allow it.
 */
#include "app/data/chat_message.h"
#include "app/data/message_albums.h"

#include "qstring_print.h"

#include <gtest/gtest.h>

#include <limits>

namespace tazu {
namespace {

const QString kAlbum = QStringLiteral("5b0c8f5e-3f0e-4c47-9d55-7d7f6a0e2a11");
const QString kOtherAlbum = QStringLiteral("6b0c8f5e-3f0e-4c47-9d55-7d7f6a0e2a11");
constexpr qint64 kAlbumMinute = 60 * 1000;

// The id and the 32-byte key are needed: these messages count as sent, so a pending reference
// would not be readable and nothing would group.
Json uploaded() {
    MediaRef ref;
    ref.id = QStringLiteral("0123456789abcdef0123456789abcdef");
    ref.key = QByteArray(32, 'k');
    ref.size = 1;
    return ref.toJson();
}

// The defaults describe a message that can join an album, so each case states only what differs.
// Ids must not repeat within a case, or the resulting shape would be ambiguous.
struct Spec {
    qint64 id;
    qint64 at;
    QString album = kAlbum;
    const char *kind = "photo";
    qint64 sender = 1;
};

std::shared_ptr<ChatMessage> message(const Spec &s) {
    Json extra{{"media", uploaded()}};
    // A null album writes no key at all, which is how a message outside any album looks.
    if (!s.album.isNull()) {
        extra["album"] = s.album.toStdString();
    }
    return std::make_shared<ChatMessage>(
        1, QStringLiteral("c%1").arg(s.id), s.at, s.id, s.sender,
        MessageContent(QString::fromLatin1(s.kind), QString(), std::nullopt, std::move(extra)));
}

// Group sizes by message id, e.g. "1,2,3|4".
QString shape(const QList<QList<std::shared_ptr<ChatMessage>>> &groups) {
    QStringList out;
    for (const auto &group : groups) {
        QStringList ids;
        for (const auto &m : group) {
            ids.append(QString::number(m->id));
        }
        out.append(ids.join(QLatin1Char(',')));
    }
    return out.join(QLatin1Char('|'));
}

QString grouped(const QList<Spec> &specs) {
    QList<std::shared_ptr<ChatMessage>> messages;
    for (const Spec &s : specs) {
        messages.append(message(s));
    }
    return shape(groupMessageAlbums(messages));
}

TEST(MessageAlbums, AlbumId) {
    EXPECT_EQ(albumId(*message({1, 0})), kAlbum);
    EXPECT_EQ(albumId(*message({1, 0, kAlbum, "video"})), kAlbum);
    // One character short of a full 36-character id, so it is not taken as an album.
    EXPECT_FALSE(albumId(*message({1, 0, kAlbum.left(35), "video"})));
    EXPECT_FALSE(albumId(*message({1, 0, kAlbum, "file"})));
    EXPECT_FALSE(albumId(*message({1, 0, QString()})));
    auto deleted = message({1, 0});
    deleted->deleted = true;
    EXPECT_FALSE(albumId(*deleted));
    auto vanishing = message({1, 0});
    vanishing->vanishing = true;
    EXPECT_FALSE(albumId(*vanishing));
    // A photo whose attachment cannot be read is shown alone.
    auto broken = message({1, 0});
    broken->content = broken->content->withExtra("media", Json{{"id", "../x"}});
    EXPECT_FALSE(albumId(*broken));
}

TEST(MessageAlbums, Grouping) {
    // A group holds at most ten messages, and the eleventh starts a new one although album, sender
    // and time all match.
    QList<Spec> eleven;
    for (int i = 1; i <= 11; ++i) {
        eleven.append({i, i * 1000});
    }
    EXPECT_EQ(grouped(eleven), QStringLiteral("1,2,3,4,5,6,7,8,9,10|11"));
    EXPECT_EQ(grouped({{1, 0}, {2, 31 * kAlbumMinute}}), QStringLiteral("1|2"));
    EXPECT_EQ(grouped({{1, 0}, {2, 30 * kAlbumMinute - 1}, {3, 29 * kAlbumMinute}}), QStringLiteral("1,2,3"));
    // The gap counts in either direction: the second message is older by one millisecond less than
    // 30 minutes and still joins.
    EXPECT_EQ(grouped({{1, 30 * kAlbumMinute}, {2, 1}}), QStringLiteral("1,2"));
    // Only neighbours are joined. Messages 1 and 3 share an album, but the one between them keeps
    // them apart.
    EXPECT_EQ(grouped({{1, 0}, {2, 0, kOtherAlbum}, {3, 0}}), QStringLiteral("1|2|3"));
    EXPECT_EQ(grouped({{1, 0}, {2, 0, kAlbum, "photo", 2}}), QStringLiteral("1|2"));
    // Two messages without an album do not match each other by both lacking one.
    EXPECT_EQ(grouped({{1, 0, QString()}, {2, 0, QString()}}), QStringLiteral("1|2"));
    // Server times at the ends of the range do not overflow.
    EXPECT_EQ(grouped({{1, std::numeric_limits<qint64>::min()}, {2, std::numeric_limits<qint64>::max()}}),
              QStringLiteral("1|2"));
    EXPECT_TRUE(groupMessageAlbums({}).isEmpty());
}

TEST(MessageAlbums, DeletedPhotoStandsAloneAndSplitsNothingElse) {
    QList<std::shared_ptr<ChatMessage>> messages = {message({1, 0}), message({2, 1}), message({3, 2})};
    // The list holds shared pointers, so changing a flag here changes what the next grouping sees.
    // With 2 deleted, 1 and 3 are no longer neighbours and all three stand alone; with 3 deleted
    // instead, 1 and 2 join again.
    messages[1]->deleted = true;
    EXPECT_EQ(shape(groupMessageAlbums(messages)), QStringLiteral("1|2|3"));
    messages[2]->deleted = true;
    messages[1]->deleted = false;
    EXPECT_EQ(shape(groupMessageAlbums(messages)), QStringLiteral("1,2|3"));
}

} // namespace
} // namespace tazu
