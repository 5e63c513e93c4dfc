#include "crypto/signal/identity_key_pair.h"
#include "crypto/signal/pre_key_bundle.h"
#include "crypto/signal/session_cipher.h"
#include "e2e/device_state.h"
#include "util/error.h"
#include "id_range.h"

#include <gtest/gtest.h>

#include <string>

using namespace tazu;

namespace {

const IdentityKeyPair &identity() {
    static const IdentityKeyPair pair = IdentityKeyPair::generate();
    return pair;
}

DeviceState fresh() {
    return DeviceState(5, identity().publicIdentity().base64String(), SignedPreKey::generate(identity(), 1), 7);
}

// A state whose one-time keys are ids [first, first + count) and whose next id is `next`.
DeviceState withOneTime(qint64 first, qint64 count, qint64 next) {
    Json json = fresh().toJson();
    json["opk"] = Json::array();
    for (qint64 id = first; id < first + count; ++id) {
        json["opk"].push_back(OneTimePreKey::generate(id).toJson());
    }
    json["opkNext"] = next;
    return DeviceState::fromJson(J::of(json));
}

QList<qint64> idsOf(const QList<OneTimePreKey> &keys) {
    QList<qint64> ids;
    for (const OneTimePreKey &key : keys) {
        ids.append(key.id());
    }
    return ids;
}

std::string textOf(const DeviceState &state) {
    return jsonText(state.toJson()).toStdString();
}

} // namespace

TEST(DeviceState, Create) {
    const DeviceState state = DeviceState::create(12, identity(), 7);
    EXPECT_EQ(state.device(), 12);
    EXPECT_EQ(state.user(), 7);
    EXPECT_EQ(state.identity(), identity().publicIdentity().base64String());
    EXPECT_EQ(state.signedPreKey().id(), 1);
    EXPECT_TRUE(SignedPreKey::verify(identity().publicIdentity(), state.signedPreKey().key().publicKey(),
                                     state.signedPreKey().sig()));
    EXPECT_EQ(state.oneTime().keys(), tazu::test::idRange(1, 100));
    EXPECT_EQ(state.nextOneTimeId(), 101);
    EXPECT_FALSE(state.previousSignedPreKey().has_value());
    EXPECT_TRUE(state.sessions().isEmpty());
}

TEST(DeviceState, AddOneTime) {
    struct Case {
        const char *name;
        qint64 first, count, next;
        qsizetype add;
        QList<qint64> added;
        qint64 smallestLeft;
        qsizetype left;
    };
    const Case cases[] = {
        {"top-up past the cap drops the smallest ids", 551, 450, 1001, 71, tazu::test::idRange(1001, 1071), 572, 500},
        {"below the cap keeps all", 1, 100, 101, 71, tazu::test::idRange(101, 171), 1, 171},
        {"nothing", 1, 10, 11, 0, {}, 1, 10},
        {"a negative count adds nothing", 1, 10, 11, -5, {}, 1, 10},
        {"more than the cap: only what is kept is made", 1, 10, 11, 600, tazu::test::idRange(11, 510), 11, 500},
    };
    for (const Case &c : cases) {
        DeviceState state = withOneTime(c.first, c.count, c.next);
        EXPECT_EQ(idsOf(state.addOneTime(c.add)), c.added) << c.name;
        EXPECT_EQ(state.oneTime().size(), c.left) << c.name;
        EXPECT_EQ(state.oneTime().firstKey(), c.smallestLeft) << c.name;
        EXPECT_EQ(state.nextOneTimeId(), c.next + std::min<qsizetype>(std::max<qsizetype>(c.add, 0), 500)) << c.name;
    }
}

TEST(DeviceState, IdsOnlyGrow) {
    DeviceState state = DeviceState::create(1, identity(), 7);
    state.removeOneTime(100);
    EXPECT_EQ(idsOf(state.addOneTime(1)), QList<qint64>{101});
    // A stored state whose counter is missing or behind its keys.
    Json json = state.toJson();
    json.erase("opkNext");
    EXPECT_EQ(DeviceState::fromJson(J::of(json)).nextOneTimeId(), 102);
    json["opkNext"] = 3;
    EXPECT_EQ(DeviceState::fromJson(J::of(json)).nextOneTimeId(), 102);
    json["opk"] = Json::array();
    json.erase("opkNext");
    EXPECT_EQ(DeviceState::fromJson(J::of(json)).nextOneTimeId(), 1);
}

// The one-time keys' stored form is kept between writes; every change of
// the keys must still reach the next write.
TEST(DeviceStateJson, WritesFollowOneTimeChangesAfterAWrite) {
    DeviceState state = DeviceState::create(1, identity(), 7);
    const auto storedIds = [&state] {
        QList<qint64> ids;
        const Json json = state.toJson();
        for (const Json &key : json.at("opk")) {
            ids.append(key["id"].get<qint64>());
        }
        return ids;
    };
    ASSERT_EQ(storedIds(), tazu::test::idRange(1, 100));
    state.removeOneTime(4);
    state.removeOneTime(4);
    QList<qint64> expected = tazu::test::idRange(1, 100);
    expected.removeOne(4);
    EXPECT_EQ(storedIds(), expected);
    (void)state.addOneTime(2);
    expected << 101 << 102;
    EXPECT_EQ(storedIds(), expected);
    EXPECT_EQ(textOf(DeviceState::fromJson(J::decode(jsonText(state.toJson())))), textOf(state));
}

TEST(DeviceState, RotateSignedPreKey) {
    DeviceState state = fresh();
    state.rotateSignedPreKey(SignedPreKey::generate(identity(), 2));
    state.rotateSignedPreKey(SignedPreKey::generate(identity(), 3));
    EXPECT_EQ(state.signedPreKey().id(), 3);
    ASSERT_TRUE(state.previousSignedPreKey().has_value());
    EXPECT_EQ(state.previousSignedPreKey()->id(), 2);
}

TEST(DeviceState, SessionKey) {
    EXPECT_EQ(DeviceState::sessionKey(7, 12), QStringLiteral("7:12"));
}

TEST(DeviceStateJson, RoundTripKeepsEverything) {
    DeviceState state = DeviceState::create(12, identity(), 7);
    state.rotateSignedPreKey(SignedPreKey::generate(identity(), 2));
    const IdentityKeyPair peer = IdentityKeyPair::generate();
    DeviceState peerState = DeviceState::create(3, peer, 9);
    const PreKeyBundle bundle{peer.publicIdentity(), 1, peerState.signedPreKey().key().publicKey(),
                              peerState.signedPreKey().sig(), 4, peerState.oneTime().find(4)->key().publicKey()};
    state.sessions()[DeviceState::sessionKey(9, 3)].promote(SessionCipher::start(bundle, identity()));
    state.sessions()[DeviceState::sessionKey(9, 4)];
    state.seen().insert(9, peer.publicIdentity().base64String());
    state.seen().insert(-2, QStringLiteral("x"));
    state.verified().insert(9, peer.publicIdentity().base64String());
    state.changed().insert(9, 1700000000123LL);
    state.pendingHistory().insert(40, {{5, QByteArray(61, 'a')}, {3, QByteArray(61, 'b')}});
    state.pendingHistory().insert(41, {});

    const Json json = state.toJson();
    // Written field by field, it is still the library's own writing of it.
    EXPECT_EQ(state.text(), jsonText(json));
    std::vector<std::string> keys;
    for (const auto &[key, value] : json.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"v", "user", "device", "identity", "spk", "spkPrev", "opk", "opkNext",
                                              "sessions", "seen", "verified", "changed", "history"}));
    EXPECT_EQ(json["opk"].size(), 100u);
    EXPECT_EQ(json["seen"]["-2"], "x");
    EXPECT_EQ(json["changed"]["9"], 1700000000123LL);
    // A chat whose queue is empty is not written.
    EXPECT_EQ(jsonText(json["history"]), QByteArray(R"({"40":[[5,")") + QByteArray(61, 'a').toBase64() + R"("],[3,")"
                                               + QByteArray(61, 'b').toBase64() + R"("]]})");

    const DeviceState read = DeviceState::fromJson(J::decode(jsonText(json)));
    EXPECT_EQ(textOf(read), textOf(state));
    EXPECT_EQ(read.pendingHistory().value(40).first().messageId, 5);
    EXPECT_EQ(read.sessions().size(), 2);
}

TEST(DeviceStateJson, AbsentPartsReadAsEmpty) {
    Json json = fresh().toJson();
    for (const char *key : {"v", "spkPrev", "opk", "opkNext", "sessions", "seen", "verified", "changed"}) {
        json.erase(key);
    }
    json["history"] = nullptr;
    const DeviceState state = DeviceState::fromJson(J::of(json));
    EXPECT_EQ(state.nextOneTimeId(), 1);
    EXPECT_TRUE(state.oneTime().isEmpty());
    EXPECT_TRUE(state.sessions().isEmpty());
    EXPECT_TRUE(state.seen().isEmpty());
    EXPECT_TRUE(state.pendingHistory().isEmpty());
    EXPECT_EQ(jsonText(state.toJson()["history"]), "{}");

    json["user"] = 7.9;
    json["device"] = 5.2;
    const DeviceState truncated = DeviceState::fromJson(J::of(json));
    EXPECT_EQ(truncated.user(), 7);
    EXPECT_EQ(truncated.device(), 5);
}

TEST(DeviceStateJson, RefusesMalformedState) {
    const Json good = DeviceState::create(12, identity(), 7).toJson();
    auto with = [&good](const char *key, Json value) {
        Json json = good;
        json[key] = std::move(value);
        return json;
    };
    auto without = [&good](const char *key) {
        Json json = good;
        json.erase(key);
        return json;
    };
    const std::string record = QByteArray(61, 'r').toBase64().toStdString();
    Json oneTimeWithoutKey = good;
    oneTimeWithoutKey["opk"][3].erase("key");
    Json oneTimeShortKey = good;
    oneTimeShortKey["opk"][0]["key"]["k"] = QByteArray(31, 'k').toBase64().toStdString();
    struct Case {
        const char *name;
        Json json;
    };
    const Case cases[] = {
        {"no user", without("user")},
        {"no device", without("device")},
        {"no identity", without("identity")},
        {"no signed pre-key", without("spk")},
        {"user as text", with("user", "7")},
        {"user past 64 bits", with("user", 18446744073709551615ULL)},
        {"device as huge real", with("device", -1e300)},
        {"identity as number", with("identity", 1)},
        {"signed pre-key as list", with("spk", Json::array())},
        {"previous signed pre-key as text", with("spkPrev", "x")},
        {"one-time keys as object", with("opk", Json::object())},
        {"one-time key not an object", with("opk", Json::array({1}))},
        {"one-time key without key pair", oneTimeWithoutKey},
        {"one-time key of 31 bytes", oneTimeShortKey},
        {"next id as text", with("opkNext", "101")},
        {"next id negative", with("opkNext", -1)},
        {"sessions as list", with("sessions", Json::array())},
        {"session record not an object", with("sessions", Json{{"9:3", 1}})},
        {"seen key not decimal", with("seen", Json{{"7a", "x"}})},
        {"seen key with space", with("seen", Json{{" 7", "x"}})},
        {"seen key empty", with("seen", Json{{"", "x"}})},
        {"seen key past 64 bits", with("seen", Json{{"9223372036854775808", "x"}})},
        {"seen value a number", with("seen", Json{{"7", 1}})},
        {"verified as list", with("verified", Json::array())},
        {"changed value text", with("changed", Json{{"7", "now"}})},
        {"changed value past 64 bits", with("changed", Json{{"7", 1e19}})},
        {"history key not decimal", with("history", Json{{"chat", Json::array()}})},
        {"history value not a list", with("history", Json{{"40", "x"}})},
        {"history item not a pair", with("history", Json{{"40", Json::array({Json::array({5})})}})},
        {"history message id text", with("history", Json{{"40", Json::array({Json::array({"5", record})})}})},
        {"history record short",
         with("history", Json{{"40", Json::array({Json::array({5, QByteArray(60, 'r').toBase64().toStdString()})})}})},
        {"history record not base64", with("history", Json{{"40", Json::array({Json::array({5, "%%%%"})})}})},
    };
    for (const Case &c : cases) {
        EXPECT_THROW((void)DeviceState::fromJson(J::of(c.json)), FormatError) << c.name;
    }
}
