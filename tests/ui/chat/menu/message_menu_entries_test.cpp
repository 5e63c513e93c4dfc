// The message menu's entries as a pure function of the message, the chat,
// my id, the downloads and the selection.

#include "app/data/chat_message.h"
#include "app/ui/chat/menu/message_menu_entries.h"
#include "protocol/chat_dto.h"

#include <gtest/gtest.h>

namespace tazu {
namespace {

// Hand-made messages are passed to messageMenuEntries and messageMediaKeys, with no client, server
// or window involved. The first test is a table: a `Case` left at its defaults is a text of mine,
// already sent, in a direct chat with somebody else, and a row names only what differs from that.
// The loop builds a message and a chat from the row, asks for the entries and compares their
// values in order. The second test checks under which keys a message's file is looked up among the
// downloads.
constexpr qint64 kMe = 7;
constexpr qint64 kPeer = 8;
const QString kMediaId = QStringLiteral("0123456789abcdef0123456789abcdef");

// With my own id as `peer` this is the chat with myself, which the menu treats as the saved chat.
ChatDto directWith(qint64 peer) {
    ChatDto chat;
    chat.id = 1;
    chat.kind = QStringLiteral("direct");
    UserPublic user;
    user.id = peer;
    user.displayName = QStringLiteral("x");
    chat.peer = user;
    return chat;
}

// The id and the key go in together. Without them the reference still has a size and a type, like
// media that the server hasn't given an id yet.
Json uploaded(bool withId) {
    MediaRef ref;
    if (withId) {
        ref.id = kMediaId;
        ref.key = QByteArray(32, 'k');
    }
    ref.size = 1;
    ref.mime = QStringLiteral("image/jpeg");
    return ref.toJson();
}

// `name` comes first and `expected` last because designated initializers must follow the order of
// declaration. For example, the row "the saved chat" sets only `peer` to kMe, and compared with
// the default row its list loses "readers" and "save".
struct Case {
    const char *name;
    // 0 marks a message the server hasn't numbered, as in the sending and failed rows.
    qint64 id = 10;
    qint64 sender = kMe;
    MsgStatus status = MsgStatus::sent;
    const char *kind = "text";
    Json extra = Json::object();
    // Without a message key the reaction strip is left out, and the other entries stay.
    bool key = true;
    qint64 peer = kPeer;
    // Whether the message's file is recorded as downloaded; this is what adds "reveal".
    bool known = false;
    // Changes the label of the copy entry but not the list of entries.
    bool selection = false;
    QStringList expected;
};

// The values in order; the strip shows as "strip".
QStringList valuesOf(const QList<MessageMenuEntry> &entries) {
    QStringList out;
    for (const MessageMenuEntry &e : entries) {
        out << (e.kind == MessageMenuEntry::Kind::reactions ? QStringLiteral("strip") : e.value);
    }
    return out;
}

TEST(MessageMenuEntriesTest, EntriesFollowTheMessageAndTheChat) {
    // The full list for a text of mine. The row with a selection expects the same one.
    const QString all = QStringLiteral("readers,strip,reply,copy,forward,save,edit,delete");
    const Json photo{{"media", uploaded(true)}};
    const Json pendingPhoto{{"media", uploaded(false)}};
    const Json p2p{{"p2p", Json{{"id", "t1"}, {"name", "a.bin"}, {"size", 3}, {"mime", "x/y"}, {"dev", 2}}}};
    const QList<Case> cases = {
        {.name = "a text still sending", .id = 0, .status = MsgStatus::sending, .expected = {"copy", "delete"}},
        {.name = "a failed text", .id = 0, .status = MsgStatus::failed, .expected = {"copy", "retry", "delete"}},
        {.name = "my sent text in a direct chat", .expected = all.split(',')},
        {.name = "another person's message", .sender = kPeer,
         .expected = {"strip", "reply", "copy", "forward", "save", "delete"}},
        {.name = "the saved chat", .peer = kMe, .expected = {"strip", "reply", "copy", "forward", "edit", "delete"}},
        {.name = "no message key", .key = false,
         .expected = {"readers", "reply", "copy", "forward", "save", "edit", "delete"}},
        {.name = "a photo without a server id on its media", .kind = "photo", .extra = pendingPhoto,
         .expected = {"readers", "strip", "reply", "copy", "delete"}},
        {.name = "a known download", .kind = "photo", .extra = photo, .known = true,
         .expected = {"readers", "strip", "reply", "reveal", "copy", "forward", "save", "delete"}},
        {.name = "a known direct transfer", .kind = "p2p", .extra = p2p, .known = true,
         .expected = {"readers", "strip", "reply", "reveal", "copy", "delete"}},
        {.name = "a selection", .selection = true, .expected = all.split(',')},
    };
    for (const Case &c : cases) {
        ChatMessage m(1, QStringLiteral("c"), 1000, c.id, c.sender,
                      MessageContent(QString::fromLatin1(c.kind), QStringLiteral("привет"), std::nullopt, c.extra),
                      false, std::nullopt, c.status);
        if (c.key) {
            m.key = QByteArray(32, 'm');
        }
        if (c.status == MsgStatus::failed) {
            m.error = QStringLiteral("нет связи");
        }
        const std::optional<ChatDto> chat = directWith(c.peer);
        const QList<MessageMenuEntry> entries = messageMenuEntries({m, chat, kMe, c.known, c.selection});
        EXPECT_EQ(valuesOf(entries), c.expected) << c.name;
        // The label is checked in every row, so the plain wording is covered as well as the one
        // for a selection.
        for (const MessageMenuEntry &e : entries) {
            if (e.kind == MessageMenuEntry::Kind::copy) {
                EXPECT_EQ(e.label, c.selection ? QStringLiteral("Копировать выделенное") : QStringLiteral("Копировать"))
                    << c.name;
            }
        }
    }
}

TEST(MessageMenuEntriesTest, TheMediaKeysAreTheTransferCardsOrTheMediaId) {
    const Json p2p{{"p2p", Json{{"id", "t1"}, {"name", "a.bin"}, {"size", 3}, {"mime", "x/y"}, {"dev", 2}}}};
    // Traced through the expected key "p2p:1:7:2:t1": 1 is the message's first argument, 7 the
    // sender kMe, 2 the `dev` and t1 the `id` of the share. The message's own id, 5, plays no
    // part.
    const ChatMessage transfer(1, {}, 0, 5, kMe, MessageContent(QStringLiteral("p2p"), {}, std::nullopt, p2p));
    // The card's own key first; the share id alone is how older versions recorded it.
    EXPECT_EQ(messageMediaKeys(transfer), (QStringList{QStringLiteral("p2p:1:7:2:t1"), QStringLiteral("p2p:t1")}));
    const ChatMessage photo(1, {}, 0, 5, kMe,
                            MessageContent(QStringLiteral("photo"), {}, std::nullopt, Json{{"media", uploaded(true)}}));
    // Uploaded media is keyed by its bare server id, with no prefix and no sender.
    EXPECT_EQ(messageMediaKeys(photo), QStringList{kMediaId});
    const ChatMessage text(1, {}, 0, 5, kMe, MessageContent::text(QStringLiteral("a")));
    EXPECT_TRUE(messageMediaKeys(text).isEmpty());
}

} // namespace
} // namespace tazu
