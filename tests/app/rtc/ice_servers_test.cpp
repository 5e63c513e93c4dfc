/*
 * Checks how a JSON server list becomes the STUN and TURN addresses of an IceConfig, and that a
 * relay nobody answers at does no harm. The first test is a table run through iceConfigOf alone,
 * with no network. The second passes a list to a FilePair, connects its two sides over loopback
 * and searches stderr for the relay's password once the pair is gone.
 */
#include "rtc_test_util.h"

#include "app/rtc/ice_servers.h"
#include "support/run_sync.h"
#include "support/stderr_capture.h"

#include <QUdpSocket>

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

// One list as JSON text with the addresses expected from it; name labels a failure.
struct ServerCase {
    const char *name;
    const char *json;
    const char *stun;
    QStringList turn;
};

// The rows fix these rules. The first usable STUN address wins. A missing port becomes 3478, or
// 5349 for turns. TURN needs both username and credential as text, so a credential of 5 drops the
// entry. Both are percent-encoded, as they stand before the @ of the result: "a:b@c/d" becomes
// "a%3Ab%40c%2Fd". An unknown transport is dropped but its address kept. One wrong item in urls,
// as in ["stun:h", 5], drops the whole entry.
TEST(RtcIceServers, ConversionTakesUsableEntriesAndSkipsTheRest) {
    const std::vector<ServerCase> cases = {
        {"stun as text", R"([{"urls": "stun:stun.example.org"}])", "stun://stun.example.org:3478", {}},
        {"second stun ignored", R"([{"urls": ["stun:a.example:3479", "stun:b.example:3480"]},
                                    {"urls": "stun:c.example"}])",
         "stun://a.example:3479", {}},
        {"turn with transport", R"([{"urls": "turn:relay.example:3478?transport=udp", "username": "u",
                                     "credential": "p"}])",
         "", {"turn://u:p@relay.example:3478?transport=udp"}},
        {"turns default port", R"([{"urls": ["turns:relay.example"], "username": "u", "credential": "p"}])", "",
         {"turns://u:p@relay.example:5349"}},
        {"unknown transport dropped", R"([{"urls": "turn:h:1?transport=sctp&x=1", "username": "u",
                                          "credential": "p"}])",
         "", {"turn://u:p@h:1"}},
        {"credentials encoded", R"([{"urls": "turn:h:3478?transport=tcp", "username": "a:b@c/d",
                                     "credential": "p@ss:w/rd %"}])",
         "", {"turn://a%3Ab%40c%2Fd:p%40ss%3Aw%2Frd%20%25@h:3478?transport=tcp"}},
        {"ipv6 host", R"([{"urls": ["stun:[2001:db8::1]", "turn:[2001:db8::1]:3478"], "username": "u",
                           "credential": "p"}])",
         "stun://[2001:db8::1]:3478", {"turn://u:p@[2001:db8::1]:3478"}},
        {"missing credential", R"([{"urls": "turn:h:3478", "username": "u"},
                                   {"urls": "turn:h:3478", "credential": "p"},
                                   {"urls": "turn:h:3478", "username": "u", "credential": 5}])",
         "", {}},
        {"unknown schemes", R"([{"urls": ["http://h", "stuns:h", "h:3478", "turnx:h"], "username": "u",
                                 "credential": "p"}])",
         "", {}},
        {"bad hosts and ports", R"([{"urls": ["turn:h:99999", "turn:h:abc", "turn:", "turn:a:b:c", "turn:[::1",
                                              "turn:u@h:1"], "username": "u", "credential": "p"}])",
         "", {}},
        {"non-object entries", R"([5, "stun:h", null, [], {"urls": "stun:ok"}])", "stun://ok:3478", {}},
        {"urls of a wrong kind", R"([{"urls": 5}, {"urls": ["stun:h", 5]}, {"urls": {"a": 1}}, {}])", "", {}},
        {"not a list", R"({"urls": "stun:h"})", "", {}},
        {"empty", "[]", "", {}},
    };
    for (const ServerCase &c : cases) {
        SCOPED_TRACE(c.name);
        const IceConfig config = iceConfigOf(Json::parse(c.json));
        EXPECT_EQ(config.stunServer, QString::fromLatin1(c.stun));
        EXPECT_EQ(config.turnServers, c.turn);
    }
}

TEST(RtcIceServers, UnreachableRelayLeavesHostCandidatesAndKeepsTheCredentialQuiet) {
    // Port 0 lets the system choose a free port; once the socket closes, the relay address below
    // most likely has no listener.
    QUdpSocket probe;
    ASSERT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
    const quint16 port = probe.localPort();
    probe.close();
    // Letters, digits and hyphens only: percent-encoding leaves these alone, so the search below
    // would also find the password inside a relay address.
    const QString secret = QStringLiteral("s3cr3t-Relay-Pass");
    Json servers = Json::array();
    Json entry = Json::object();
    entry["urls"] = Json::array({QStringLiteral("turn:127.0.0.1:%1?transport=udp").arg(port).toStdString(),
                                 QStringLiteral("turn:127.0.0.1:%1?transport=tcp").arg(port).toStdString()});
    entry["username"] = "tazu";
    entry["credential"] = secret.toStdString();
    servers.push_back(entry);

    // Capturing starts before the pair is built, and the inner block destroys the pair before the
    // text is read, so output from setup and teardown is searched too.
    StderrCapture stderrText;
    {
        FilePair files(servers);
        runSync(files.pair.negotiate(files.pair.a));
        ASSERT_TRUE(files.pair.waitConnected());
        ASSERT_TRUE(files.open());
        EXPECT_TRUE(files.talks());
    }
    EXPECT_FALSE(stderrText.text().contains(secret.toUtf8()));
}

} // namespace
} // namespace tazu::test
