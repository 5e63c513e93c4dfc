#include "crypto/bytes.h"
#include "crypto/signal/dh_key_pair.h"
#include "crypto/signal/ratchet_header.h"
#include "crypto/signal/ratchet_session.h"

#include "crypto_test_support.h"
#include "session_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace tazu;
using tazu::test::cryptoError;
using tazu::test::jsonOf;

namespace {

struct Pair {
    RatchetSession alice;
    RatchetSession bob;
    QByteArray bobSignedPreKey;
};

Pair makePair() {
    const QByteArray ad = randomBytes(130);
    const QByteArray shared = randomBytes(32);
    const DhKeyPair signedPreKey = DhKeyPair::generate();
    return {RatchetSession::initInitiator(ad, signedPreKey.publicKey(), shared),
            RatchetSession::initResponder(ad, shared, signedPreKey), signedPreKey.publicKey()};
}

QByteArray plainOf(int i) {
    return QByteArray("message ") + QByteArray::number(i);
}

QList<QByteArray> sendMany(RatchetSession &from, int count) {
    QList<QByteArray> out;
    for (int i = 0; i < count; ++i) {
        out.append(from.encrypt(plainOf(i)));
    }
    return out;
}

qsizetype skippedCount(const RatchetSession &session) {
    return static_cast<qsizetype>(session.toJson()["skip"].size());
}

// The error an opening raises, and whether it left the session exactly as it was.
std::string failedOpen(RatchetSession &session, const QByteArray &message) {
    const std::string before = jsonOf(session);
    const std::string error = cryptoError([&] { (void)session.decrypt(message); });
    EXPECT_EQ(jsonOf(session), before) << "a failed opening changed the session";
    return error;
}

} // namespace

TEST(RatchetHeader, LayoutAndShortInput) {
    const QByteArray dh(32, '\x07');
    const QByteArray bytes = RatchetHeader(dh, 0xFFFFFFFFu, 0x01020304u).bytes();
    EXPECT_EQ(test::hexString(bytes), test::hexString(dh) + "ffffffff01020304");
    const RatchetHeader parsed = RatchetHeader::parse(bytes + "tail");
    EXPECT_EQ(parsed.dh(), dh);
    EXPECT_EQ(parsed.pn(), 0xFFFFFFFFu);
    EXPECT_EQ(parsed.n(), 0x01020304u);
    EXPECT_EQ(cryptoError([&] { (void)RatchetHeader::parse(bytes.first(39)); }), "Повреждённое сообщение");
}

TEST(RatchetSession, ExchangesBothWaysAndCountsChains) {
    Pair p = makePair();
    const QList<QByteArray> first = sendMany(p.alice, 3);
    for (int i = 0; i < 3; ++i) {
        const RatchetHeader header = RatchetHeader::parse(first[i]);
        EXPECT_EQ(header.dh(), RatchetHeader::parse(first[0]).dh());
        EXPECT_EQ(header.pn(), 0u);
        EXPECT_EQ(header.n(), static_cast<quint32>(i));
        EXPECT_EQ(first[i].size(), 40 + plainOf(i).size() + 16);
        EXPECT_EQ(p.bob.decrypt(first[i]), plainOf(i));
    }
    const QByteArray reply = p.bob.encrypt("reply");
    EXPECT_NE(RatchetHeader::parse(reply).dh(), RatchetHeader::parse(first[0]).dh());
    EXPECT_EQ(p.alice.decrypt(reply), "reply");

    // Opening a new ratchet key moved Alice to a new sending chain; its
    // header says how long her previous one was.
    const QByteArray next = p.alice.encrypt("again");
    const RatchetHeader header = RatchetHeader::parse(next);
    EXPECT_NE(header.dh(), RatchetHeader::parse(first[0]).dh());
    EXPECT_EQ(header.pn(), 3u);
    EXPECT_EQ(header.n(), 0u);
    EXPECT_EQ(p.bob.decrypt(next), "again");
    EXPECT_EQ(skippedCount(p.alice) + skippedCount(p.bob), 0);
}

TEST(RatchetSession, OpensOutOfOrderFromSkippedKeys) {
    Pair p = makePair();
    const QList<QByteArray> m = sendMany(p.alice, 3);
    EXPECT_EQ(p.bob.decrypt(m[2]), plainOf(2));
    EXPECT_EQ(skippedCount(p.bob), 2);
    EXPECT_EQ(p.bob.decrypt(m[0]), plainOf(0));
    EXPECT_EQ(skippedCount(p.bob), 1);
    EXPECT_EQ(p.bob.decrypt(m[1]), plainOf(1));
    EXPECT_EQ(skippedCount(p.bob), 0);
    // Each opened once only, whether from the chain or from the skipped keys.
    for (const QByteArray &message : m) {
        EXPECT_EQ(failedOpen(p.bob, message), "Не расшифровывается: другой ключ или данные повреждены");
    }
}

TEST(RatchetSession, SkipLimitPerStep) {
    struct Case {
        const char *name;
        bool previousChain;
        int ahead;
        bool opens;
    };
    const Case cases[] = {
        {"current chain, 1000 ahead", false, 1000, true},
        {"current chain, 1001 ahead", false, 1001, false},
        {"previous chain, 1000 missing", true, 1000, true},
        {"previous chain, 1001 missing", true, 1001, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Pair p = makePair();
        QByteArray message;
        if (!c.previousChain) {
            message = sendMany(p.alice, c.ahead + 1).last();
        } else {
            // Bob has read message 0 of Alice's first chain; `ahead` more
            // were sent on it before Alice moved on.
            const QList<QByteArray> chain = sendMany(p.alice, c.ahead + 1);
            ASSERT_EQ(p.bob.decrypt(chain[0]), plainOf(0));
            ASSERT_EQ(p.alice.decrypt(p.bob.encrypt("reply")), "reply");
            message = p.alice.encrypt("next chain");
            ASSERT_EQ(RatchetHeader::parse(message).pn(), static_cast<quint32>(c.ahead + 1));
        }
        if (c.opens) {
            EXPECT_NO_THROW((void)p.bob.decrypt(message));
            EXPECT_EQ(skippedCount(p.bob), c.ahead);
        } else {
            EXPECT_EQ(failedOpen(p.bob, message), "Слишком много пропущенных сообщений");
        }
    }
}

TEST(RatchetSession, NewRatchetKeyKeepsMissingMessagesOfThePreviousChain) {
    Pair p = makePair();
    const QList<QByteArray> chain = sendMany(p.alice, 4);
    ASSERT_EQ(p.bob.decrypt(chain[0]), plainOf(0));
    ASSERT_EQ(p.alice.decrypt(p.bob.encrypt("reply")), "reply");
    const QByteArray next = p.alice.encrypt("next chain");
    ASSERT_EQ(RatchetHeader::parse(next).pn(), 4u);

    EXPECT_EQ(p.bob.decrypt(next), "next chain");
    const Json skip = p.bob.toJson()["skip"];
    ASSERT_EQ(skip.size(), 3u);
    const std::string oldKey = b64e(RatchetHeader::parse(chain[0]).dh()).toStdString();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(skip[i][0], oldKey + ":" + std::to_string(i + 1));
    }
    for (int i = 3; i >= 1; --i) {
        EXPECT_EQ(p.bob.decrypt(chain[i]), plainOf(i));
    }
}

TEST(RatchetSession, DropsTheOldestSkippedKeysBeyond2000) {
    Pair p = makePair();
    // Bob jumps 1000 messages on each of Alice's first two chains, then one
    // more on her third: 2001 skipped keys in all.
    QList<QList<QByteArray>> chains;
    for (int count : {1001, 1001, 2}) {
        if (!chains.isEmpty()) {
            ASSERT_EQ(p.alice.decrypt(p.bob.encrypt("reply")), "reply");
        }
        chains.append(sendMany(p.alice, count));
        ASSERT_EQ(p.bob.decrypt(chains.last().last()), plainOf(count - 1));
    }
    EXPECT_EQ(skippedCount(p.bob), 2000);
    EXPECT_EQ(failedOpen(p.bob, chains[0][0]), "Не расшифровывается: другой ключ или данные повреждены");
    EXPECT_EQ(p.bob.decrypt(chains[0][1]), plainOf(1));
    EXPECT_EQ(p.bob.decrypt(chains[2][0]), plainOf(0));
}

TEST(RatchetSession, ResponderSendsOnlyAfterItsFirstOpening) {
    Pair p = makePair();
    try {
        (void)p.bob.encrypt("too early");
        FAIL() << "sealed without a sending chain";
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Писать можно после первого сообщения собеседника"));
    }
    ASSERT_EQ(p.bob.decrypt(p.alice.encrypt("hi")), "hi");
    EXPECT_EQ(p.alice.decrypt(p.bob.encrypt("now")), "now");
}

TEST(RatchetSession, DamagedMessagesFailAndChangeNothing) {
    Pair p = makePair();
    const QList<QByteArray> m = sendMany(p.alice, 2);
    ASSERT_EQ(p.bob.decrypt(m[0]), plainOf(0));
    const QByteArray good = m[1];
    const char *cannot = "Не расшифровывается: другой ключ или данные повреждены";
    struct Case {
        const char *name;
        QByteArray message;
        const char *error;
    };
    const Case cases[] = {
        {"ratchet key", test::flipped(good, 0), cannot},
        {"previous chain length", test::flipped(good, 35), cannot},
        {"number, low byte", test::flipped(good, 39), cannot},
        {"number far ahead", test::flipped(good, 36), "Слишком много пропущенных сообщений"},
        {"ciphertext", test::flipped(good, 40), cannot},
        {"tag", test::flipped(good, good.size() - 1), cannot},
        {"one byte more", good + 'x', cannot},
        {"one byte less", good.chopped(1), cannot},
        {"shorter than header and tag", good.first(55), "Повреждённое сообщение"},
        {"empty", QByteArray(), "Повреждённое сообщение"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(failedOpen(p.bob, c.message), c.error) << c.name;
    }
    EXPECT_EQ(p.bob.decrypt(good), plainOf(1));
}

TEST(RatchetSession, MessageOnThePeersInitialKeyBeforeAnyReceivingChain) {
    Pair p = makePair();
    // Alice knows only Bob's signed pre-key and has no receiving chain yet.
    const QByteArray forged = RatchetHeader(p.bobSignedPreKey, 0, 0).bytes() + randomBytes(20);
    EXPECT_EQ(failedOpen(p.alice, forged), "Не расшифровывается: другой ключ или данные повреждены");
}

TEST(RatchetSession, JsonKeepsEverythingIncludingSkippedOrder) {
    Pair p = makePair();
    const QList<QByteArray> m = sendMany(p.alice, 4);
    ASSERT_EQ(p.bob.decrypt(m[3]), plainOf(3));
    const Json json = p.bob.toJson();
    std::vector<std::string> keys;
    for (const auto &[key, value] : json.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"v", "dhs", "dhr", "rk", "cks", "ckr", "ns", "nr", "pn", "ad", "skip"}));
    EXPECT_EQ(json["v"], 1);

    RatchetSession restored = test::throughText(p.bob);
    EXPECT_EQ(jsonOf(restored), jsonOf(p.bob));
    // Sealing is deterministic in the state: both copies seal the same bytes.
    EXPECT_EQ(restored.encrypt("same"), p.bob.encrypt("same"));
    for (int i : {1, 0, 2}) {
        EXPECT_EQ(restored.decrypt(m[i]), plainOf(i));
        EXPECT_EQ(p.bob.decrypt(m[i]), plainOf(i));
    }
    EXPECT_EQ(jsonOf(restored), jsonOf(p.bob));

    // A fresh initiator: no receiving chain, written as null.
    const Json initiator = p.alice.toJson();
    EXPECT_TRUE(initiator["ckr"].is_null());
    EXPECT_EQ(jsonOf(test::throughText(p.alice)), jsonOf(p.alice));
}

TEST(RatchetSessionJson, ReadsAbsentValuesAndRealNumbers) {
    Pair p = makePair();
    Json json = p.alice.toJson();
    json.erase("skip");
    json.erase("ckr");
    json["dhr"] = nullptr;
    json["ns"] = 3.9;
    const RatchetSession read = RatchetSession::fromJson(J::of(json));
    const Json back = read.toJson();
    EXPECT_EQ(back["skip"], Json::array());
    EXPECT_TRUE(back["dhr"].is_null());
    EXPECT_TRUE(back["ckr"].is_null());
    EXPECT_EQ(back["ns"], 3);
}

TEST(RatchetSessionJson, RefusesMalformedState) {
    Pair p = makePair();
    const QList<QByteArray> m = sendMany(p.alice, 3);
    ASSERT_EQ(p.bob.decrypt(m[2]), plainOf(2));
    const Json good = p.bob.toJson();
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
    auto b64 = [](qsizetype n) { return b64e(QByteArray(n, 'k')).toStdString(); };
    Json tooMany = Json::array();
    for (int i = 0; i < 2001; ++i) {
        tooMany.push_back(Json::array({"k:" + std::to_string(i), b64(32)}));
    }
    Json shortPrivate = good;
    shortPrivate["dhs"]["k"] = b64(31);
    struct Case {
        const char *name;
        Json json;
    };
    const Case cases[] = {
        {"no root key", without("rk")},
        {"no associated data", without("ad")},
        {"no own ratchet key", without("dhs")},
        {"no counter", without("nr")},
        {"short root key", with("rk", b64(31))},
        {"root key as number", with("rk", 5)},
        {"short associated data", with("ad", b64(129))},
        {"short private key", shortPrivate},
        {"long peer key", with("dhr", b64(33))},
        {"chain key not base64", with("cks", "%%%")},
        {"counter as text", with("ns", "3")},
        {"negative counter", with("nr", -1)},
        {"counter past the header's range", with("pn", 4294967297LL)},
        {"counter past 64 bits", with("ns", 18446744073709551615ULL)},
        {"counter as huge real", with("ns", 1e300)},
        {"skipped keys not a list", with("skip", "x")},
        {"skipped entry not a pair", with("skip", Json::array({Json::array({"k:0"})}))},
        {"skipped id not text", with("skip", Json::array({Json::array({7, b64(32)})}))},
        {"skipped seed short", with("skip", Json::array({Json::array({"k:0", b64(31)})}))},
        {"skipped seed not base64", with("skip", Json::array({Json::array({"k:0", "%%%%"})}))},
        {"more than 2000 skipped", with("skip", tooMany)},
        {"receiving chain without peer key", with("dhr", nullptr)},
    };
    for (const Case &c : cases) {
        EXPECT_THROW((void)RatchetSession::fromJson(J::of(c.json)), FormatError) << c.name;
    }
}

// The stored text of a session is kept between writes around the two fields
// a sending step changes; every other step must still reach the next write.
TEST(RatchetSessionJson, WritesFollowEveryStepAfterAWrite) {
    Pair p = makePair();
    const QList<QByteArray> m = sendMany(p.alice, 4);
    ASSERT_EQ(p.bob.decrypt(m[3]), plainOf(3));
    const Json start = p.bob.toJson();
    const std::vector<std::function<void(RatchetSession &)>> steps = {
        [](RatchetSession &s) { (void)s.encrypt("a"); },
        [](RatchetSession &s) { (void)s.encrypt("b"); },
        [&m](RatchetSession &s) { (void)s.decrypt(m[1]); },
        [](RatchetSession &s) { (void)s.encrypt("c"); },
        [&m](RatchetSession &s) { (void)cryptoError([&] { (void)s.decrypt(m[1]); }); },
        [&m](RatchetSession &s) { (void)s.decrypt(m[0]); },
        [](RatchetSession &s) { (void)s.encrypt("d"); },
    };
    for (std::size_t done = 1; done <= steps.size(); ++done) {
        steps[done - 1](p.bob);
        // The same steps on a copy read from the start, written only now.
        RatchetSession unwritten = RatchetSession::fromJson(J::of(start));
        for (std::size_t k = 0; k < done; ++k) {
            steps[k](unwritten);
        }
        EXPECT_EQ(jsonOf(p.bob), jsonOf(unwritten)) << "after step " << done;
    }
}
