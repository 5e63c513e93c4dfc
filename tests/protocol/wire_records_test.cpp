#include "samples.h"

#include "protocol/auth_requests.h"
#include "protocol/auth_result.h"
#include "protocol/chat_dto.h"
#include "protocol/message_requests.h"
#include "protocol/session_dto.h"
#include "protocol/vault_dto.h"
#include "util/error.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QSet>

using namespace tazu;
using tazu::test::kMediaA;

namespace {

} // namespace

TEST(WireRecords, EveryRecordRoundTripsInItsKeyOrder) {
    for (const auto &r : test::recordReaders()) {
        EXPECT_EQ(jsonText(r.readAndWrite(J::of(r.sample))), jsonText(r.sample)) << r.name.toStdString();
        // And through text, as records arrive.
        EXPECT_EQ(jsonText(r.readAndWrite(J::decode(jsonText(r.sample)))), jsonText(r.sample)) << r.name.toStdString();
    }
}

TEST(WireRecords, MissingRequiredFieldFailsWithItsFullPath) {
    Json chats = Json::array({test::sampleChat(), test::sampleChat(), test::sampleChat()});
    chats[2]["lastMessage"]["createdAt"] = "yesterday";
    const J list = J::of(Json{{"chats", chats}});
    EXPECT_EQ(test::formatErrorOf([&] { (void)readList<ChatDto>(list.objList("chats")); }),
              QStringLiteral("поле chats[2].lastMessage.createdAt: ожидалось целое число"));

    Json chat = test::sampleChat();
    chat["peer"].erase("username");
    EXPECT_EQ(test::formatErrorOf([&] { (void)ChatDto::fromJson(J::of(chat)); }),
              QStringLiteral("поле peer.username: ожидалась строка"));

    Json message = test::sampleMessage();
    message["reactions"][1].erase("envelope");
    EXPECT_EQ(test::formatErrorOf([&] { (void)MessageDto::fromJson(J::of(message)); }),
              QStringLiteral("поле reactions[1].envelope: ожидалась строка"));

    Json auth = test::sampleAuthResult();
    auth["me"]["user"]["id"] = 1.5;
    EXPECT_EQ(test::formatErrorOf([&] { (void)AuthResult::fromJson(J::of(auth)); }),
              QStringLiteral("поле me.user.id: ожидалось целое число"));
}

TEST(UserPublicRecord, MinimalUserReadsDefaultsAndWritesBioAndOnline) {
    const auto u = UserPublic::fromJson(J::decode(QByteArray(R"({"id":1,"username":"bob12","displayName":"Bob"})")));
    EXPECT_EQ(u.bio, QString());
    EXPECT_FALSE(u.online);
    EXPECT_FALSE(u.style.has_value());
    EXPECT_EQ(jsonText(u.toJson()), QByteArray(R"({"id":1,"username":"bob12","displayName":"Bob","bio":"","online":false})"));
}

TEST(UserPublicRecord, StyleThatIsNotAnObjectOrIsEmptyReadsAsNone) {
    for (const char *style : {R"("gold")", "{}", "[1]", "5", "null", R"({"frame":"Gold","bg":[-1]})"}) {
        Json user = test::sampleUser();
        user["style"] = Json::parse(style);
        EXPECT_FALSE(UserPublic::fromJson(J::of(user)).style.has_value()) << style;
    }
}

TEST(UserPublicRecord, PictureIdsOfAnyOtherFormReadAsAbsent) {
    const char *bad[] = {"0123456789ABCDEF0123456789ABCDEF", "0123456789abcdef0123456789abcde",
                         "0123456789abcdef0123456789abcdef0", "../../etc/passwd", "0123456789abcdef/123456789abcdef",
                         "", "0123456789abcdeg0123456789abcdef"};
    for (const char *id : bad) {
        Json user = test::sampleUser();
        user["avatar"] = id;
        user["avatarAnim"] = id;
        user["cover"] = id;
        const auto u = UserPublic::fromJson(J::of(user));
        EXPECT_FALSE(u.avatar || u.avatarAnim || u.cover) << id;
        EXPECT_FALSE(u.toJson().contains("avatar")) << id;
    }
    // A picture id of another type is still a format error, as every mistyped field.
    Json user = test::sampleUser();
    user["avatar"] = 5;
    EXPECT_EQ(test::formatErrorOf([&] { (void)UserPublic::fromJson(J::of(user)); }),
              QStringLiteral("поле avatar: ожидалась строка"));
}

TEST(UserPublicRecord, CopyWithChangesPresenceOnly) {
    const auto u = UserPublic::fromJson(J::of(test::sampleUser()));
    const auto away = u.copyWith(false);
    EXPECT_FALSE(away.online);
    EXPECT_EQ(away.lastSeenAt, u.lastSeenAt);
    const auto seen = u.copyWith(false, 42);
    EXPECT_EQ(seen.lastSeenAt, 42);
    EXPECT_EQ(seen.displayName, u.displayName);
    EXPECT_EQ(seen.style, u.style);
}

TEST(ProfileStyleRecord, ReadsLenientlyAndWritesOnlyWhatIsSet) {
    const Json raw = Json::parse(R"({"bg":[16777215,-1,"x",255,7],"frame":"Gold","name":[1,2,3,4],"fx":"snow"})");
    const auto style = ProfileStyle::tryParse(raw);
    ASSERT_TRUE(style.has_value());
    EXPECT_EQ(style->colors, (QList<RgbColour>{16777215, 255}));
    EXPECT_FALSE(style->frame.has_value());
    EXPECT_EQ(style->name, (QList<RgbColour>{1, 2, 3}));
    EXPECT_EQ(style->effect, QStringLiteral("snow"));
    EXPECT_EQ(jsonText(style->toJson()), QByteArray(R"({"bg":[16777215,255],"name":[1,2,3],"fx":"snow"})"));
}

TEST(ProfileStyleRecord, SkipsRealsAndNumbersOutsideTheRange) {
    const Json raw = Json::parse(
        R"({"bg":[255.0,1e300,18446744073709551615,16777216,-9223372036854775808,3],"name":[1.5,9223372036854775807,4]})");
    const auto style = ProfileStyle::fromJson(raw);
    EXPECT_EQ(style.colors, (QList<RgbColour>{3}));
    EXPECT_EQ(style.name, (QList<RgbColour>{4}));
}

TEST(ProfileStyleRecord, DecorationIdsOfOneTo24Characters) {
    const struct {
        const char *id;
        bool kept;
    } rows[] = {{"abcdefghijklmnopqrstuvwx", true}, {"abcdefghijklmnopqrstuvwxy", false}, {"a", true}, {"", false},
                {"a_1", true}, {"a-1", false}, {"ä", false}, {"Gold", false}, {"snow\n", false}};
    for (const auto &row : rows) {
        const auto style = ProfileStyle::fromJson(Json{{"frame", row.id}, {"fx", row.id}});
        EXPECT_EQ(style.frame.has_value(), row.kept) << row.id;
        EXPECT_EQ(style.effect.has_value(), row.kept) << row.id;
    }
    EXPECT_FALSE(ProfileStyle::fromJson(Json{{"frame", 5}}).frame.has_value());
    EXPECT_TRUE(ProfileStyle::fromJson(Json::array()).isEmpty());
}

TEST(ProfileStyleRecord, CopyWithClearFlagsWin) {
    const auto style = ProfileStyle::fromJson(test::sampleStyle());
    const auto cleared = style.copyWith(std::nullopt, QStringLiteral("new"), std::nullopt, QStringLiteral("rain"), true, true);
    EXPECT_FALSE(cleared.frame || cleared.effect);
    EXPECT_EQ(cleared.colors, style.colors);
    const auto changed = style.copyWith(QList<RgbColour>{9}, QStringLiteral("new"));
    EXPECT_EQ(changed.colors, QList<RgbColour>{9});
    EXPECT_EQ(changed.frame, QStringLiteral("new"));
    EXPECT_EQ(changed.name, style.name);
    EXPECT_EQ(changed.effect, style.effect);
}

TEST(ProfileStyleRecord, EqualityAndHashByValue) {
    const auto a = ProfileStyle::fromJson(test::sampleStyle());
    const auto b = ProfileStyle::fromJson(test::sampleStyle());
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_NE(a, a.copyWith(std::nullopt, std::nullopt, QList<RgbColour>{1, 2}));
    EXPECT_NE(a, a.copyWith({}, {}, {}, {}, false, true));
    QSet<ProfileStyle> set{a, b};
    EXPECT_EQ(set.size(), 1);
}

TEST(MeRecord, DefaultsAndWriting) {
    const auto me = MeDto::fromJson(J::of(Json{{"user", test::sampleUser()}}));
    EXPECT_FALSE(me.email.has_value());
    EXPECT_FALSE(me.emailVerified);
    EXPECT_FALSE(me.loginCodes);
    const Json out = me.toJson();
    EXPECT_EQ(out.size(), 3u);
    EXPECT_EQ(out["emailVerified"], false);
    EXPECT_EQ(out["loginCodes"], false);
    EXPECT_EQ(test::formatErrorOf([] { (void)MeDto::fromJson(J::of(Json::object())); }),
              QStringLiteral("поле user: ожидался объект"));
}

TEST(MessageRecord, MinimalMessageReadsEmptyAndWritesOnlyWhatIsSet) {
    const auto m = MessageDto::fromJson(
        J::decode(QByteArray(R"({"id":1,"chatId":2,"senderId":3,"clientId":"c","createdAt":4,"deleted":false,"body":null})")));
    EXPECT_TRUE(m.body.isEmpty());
    EXPECT_FALSE(m.key || m.history || m.editedAt || m.senderDevice);
    EXPECT_TRUE(m.reactions.isEmpty());
    EXPECT_FALSE(m.deleted);
    EXPECT_EQ(jsonText(m.toJson()), QByteArray(R"({"id":1,"chatId":2,"senderId":3,"clientId":"c","createdAt":4})"));
}

TEST(MessageRecord, MistypedOptionalPartsStillFail) {
    struct Row {
        const char *key;
        Json value;
        const char *message;
    };
    const Row rows[] = {
        {"body", "%%%", "body: неверный base64"},
        {"key", 5, "поле key: ожидалась строка"},
        {"history", "AQI", "history: неверный base64"},
        {"reactions", Json::object(), "поле reactions: ожидался список"},
        {"reactions", Json::array({1}), "поле reactions[0]: ожидался объект"},
        {"deleted", "true", "поле deleted: ожидалось да/нет"},
        {"senderDevice", 18446744073709551615ULL, "поле senderDevice: ожидалось целое число"},
        {"editedAt", 1e300, "поле editedAt: ожидалось целое число"},
    };
    for (const auto &row : rows) {
        Json m = test::sampleMessage();
        m[row.key] = row.value;
        EXPECT_EQ(test::formatErrorOf([&] { (void)MessageDto::fromJson(J::of(m)); }), QString::fromUtf8(row.message))
            << row.key;
    }
}

TEST(ChatRecord, MinimalChatWritesZeroCountersButNoMute) {
    const auto c = ChatDto::fromJson(J::decode(QByteArray(R"({"id":5,"kind":"direct","mutedUntil":0})")));
    EXPECT_TRUE(c.memberIds.isEmpty());
    EXPECT_EQ(c.face, GroupFace::empty());
    EXPECT_EQ(c.policy, GroupPolicy::defaults());
    EXPECT_EQ(jsonText(c.toJson()),
              QByteArray(R"({"id":5,"kind":"direct","memberIds":[],"unread":0,"lastReadId":0,"peerLastReadId":0})"));
}

TEST(ChatRecord, DefaultPolicyAndEmptyFaceAreNotWritten) {
    Json chat = test::sampleChat();
    chat["policy"] = Json{{"writers", "all"}, {"photos", true}};
    chat["face"] = Json{{"avatar", "ABC"}, {"bg", {-5}}};
    const auto c = ChatDto::fromJson(J::of(chat));
    EXPECT_TRUE(c.policy.isDefault());
    EXPECT_TRUE(c.face.isEmpty());
    const Json out = c.toJson();
    EXPECT_FALSE(out.contains("policy"));
    EXPECT_FALSE(out.contains("face"));
}

TEST(ChatRecord, DerivedProperties) {
    ChatDto c = ChatDto::fromJson(J::of(test::sampleChat()));
    EXPECT_TRUE(c.isGroup());
    c.myRole = QStringLiteral("member");
    EXPECT_FALSE(c.iCanManage());
    c.policy = GroupPolicy::defaults();
    const qint64 now = 1'700'000'000'000;
    c.silencedUntil = now + 60'000;
    EXPECT_FALSE(c.canPostAt(now));
    EXPECT_FALSE(c.canPostAt(now + 59'999));
    EXPECT_TRUE(c.canPostAt(now + 60'000));
    c.policy = c.policy.copyWith(QStringLiteral("admins"));
    EXPECT_FALSE(c.canPostAt(now + 120'000));
    for (const char *role : {"admin", "owner"}) {
        c.myRole = QString::fromLatin1(role);
        EXPECT_TRUE(c.iCanManage());
        EXPECT_TRUE(c.canPostAt(now));
    }
    c.myRole.reset();
    EXPECT_FALSE(c.iCanManage());
    c.kind = QStringLiteral("direct");
    EXPECT_FALSE(c.isGroup());
    EXPECT_TRUE(c.canPostAt(now));
    // By the device's clock: a ban long over.
    c.kind = QStringLiteral("group");
    c.policy = GroupPolicy::defaults();
    c.silencedUntil = 1;
    EXPECT_TRUE(c.canPost());
}

TEST(ChatRecord, CopyWithReplacesOnlyWhatIsGiven) {
    const auto c = ChatDto::fromJson(J::of(test::sampleChat()));
    MessageDto last = *c.lastMessage;
    last.id = 999;
    const auto d = c.copyWith(last, 0);
    EXPECT_EQ(d.lastMessage->id, 999);
    EXPECT_EQ(d.unread, 0);
    EXPECT_EQ(d.lastReadId, c.lastReadId);
    EXPECT_EQ(d.peerLastReadId, c.peerLastReadId);
    EXPECT_EQ(d.title, c.title);
    const auto e = c.copyWith(std::nullopt, std::nullopt, 5, 6);
    EXPECT_EQ(e.lastMessage->id, c.lastMessage->id);
    EXPECT_EQ(e.lastReadId, 5);
    EXPECT_EQ(e.peerLastReadId, 6);
}

TEST(AuthRecords, DefaultsAndWriting) {
    const auto a = AuthResult::fromJson(J::decode(QByteArray(R"({"codeRequired":false,"challengeId":"c"})")));
    EXPECT_FALSE(a.codeRequired);
    EXPECT_EQ(jsonText(a.toJson()), QByteArray(R"({"challengeId":"c"})"));
    EXPECT_EQ(test::formatErrorOf([] { (void)PreloginDto::fromJson(J::decode(QByteArray(R"({"kdf":"x","iterations":1})"))); }),
              QStringLiteral("поле salt: ожидалась строка"));
}

TEST(SessionRecord, WritesCurrentAlways) {
    const auto s = SessionDto::fromJson(J::decode(
        QByteArray(R"({"id":1,"deviceName":"d","platform":"linux","createdAt":2,"lastActiveAt":3})")));
    EXPECT_FALSE(s.current);
    EXPECT_EQ(jsonText(s.toJson()),
              QByteArray(R"({"id":1,"deviceName":"d","platform":"linux","createdAt":2,"lastActiveAt":3,"current":false})"));
}

TEST(BlobRecords, RequireVersionAndBlob) {
    EXPECT_EQ(test::formatErrorOf([] { (void)VaultDto::fromJson(J::decode(QByteArray(R"({"blob":"AQID"})"))); }),
              QStringLiteral("поле version: ожидалось целое число"));
    EXPECT_EQ(test::formatErrorOf([] { (void)UserBlobDto::fromJson(J::decode(QByteArray(R"({"version":1,"blob":"AQ"})"))); }),
              QStringLiteral("blob: неверный base64"));
    const UserBlobDto blob{7, QByteArray("\x01\x02", 2)};
    EXPECT_EQ(jsonText(blob.toJson()), QByteArray(R"({"version":7,"blob":"AQI="})"));
}

TEST(Requests, AuthRequestsWriteEveryKeyInOrder) {
    const DeviceInfo device{QStringLiteral("Linux"), QStringLiteral("linux")};
    const LoginRequest login{QStringLiteral("alice"), QByteArray(32, '\x01'), device};
    EXPECT_EQ(jsonText(login.toJson()),
              QByteArray(R"({"username":"alice","authKey":"AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=","device":{"name":"Linux","platform":"linux"}})"));
    const RegisterRequest reg{QStringLiteral("alice"), QStringLiteral("Алиса"), QByteArray("s"), 600000, QByteArray("k"),
                              QByteArray("v"), QByteArray("i"), device};
    EXPECT_EQ(jsonText(reg.toJson()),
              QByteArray(R"({"username":"alice","displayName":"Алиса","kdfSalt":"cw==","kdfIterations":600000,"authKey":"aw==","vault":"dg==","identity":"aQ==","device":{"name":"Linux","platform":"linux"}})"));
    const CodeRequest code{QStringLiteral("ch"), QStringLiteral("123456")};
    EXPECT_EQ(jsonText(code.toJson()), QByteArray(R"({"challengeId":"ch","code":"123456"})"));
}

TEST(Requests, MessageRequestsWriteMentionsOnlyWhenThereAreAny) {
    SendMessageRequest send;
    send.clientId = QStringLiteral("c1");
    send.body = QByteArray("\x01\x02\x03", 3);
    send.keys = {{12, QByteArray("\x01\x02\x03", 3)}, {-3, QByteArray("k")}};
    send.history = QByteArray("h");
    EXPECT_EQ(jsonText(send.toJson()),
              QByteArray(R"({"clientId":"c1","body":"AQID","keys":{"-3":"aw==","12":"AQID"},"history":"aA=="})"));
    send.mentions = {7, 8};
    EXPECT_EQ(jsonText(send.toJson()),
              QByteArray(R"({"clientId":"c1","body":"AQID","keys":{"-3":"aw==","12":"AQID"},"history":"aA==","mentions":[7,8]})"));

    EditMessageRequest edit;
    edit.body = QByteArray("b");
    edit.history = QByteArray("h");
    EXPECT_EQ(jsonText(edit.toJson()), QByteArray(R"({"body":"Yg==","keys":{},"history":"aA=="})"));
    edit.mentions = {1};
    EXPECT_EQ(jsonText(edit.toJson()), QByteArray(R"({"body":"Yg==","keys":{},"history":"aA==","mentions":[1]})"));

    EXPECT_EQ(jsonText(HistoryItem{901, QByteArray("r")}.toJson()), QByteArray(R"({"messageId":901,"record":"cg=="})"));
    EXPECT_EQ(jsonText(ReactRequest{QByteArray("e")}.toJson()), QByteArray(R"({"envelope":"ZQ=="})"));
}
