/*
 * Fetches the ICE server list through a client from the test server, whose answers the tests set
 * beforehand over its control paths. fetch pairs the list with the number of "TURN: " lines
 * printed meanwhile, so one comparison checks both. A list must come back as it was set, with
 * nothing printed; a failure must turn into an empty array and one line, not an exception.
 */
#include "app/rtc/ice_servers.h"
#include "app/support/client_world.h"
#include "support/run_sync.h"
#include "support/stderr_capture.h"

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

class RtcIceServersLive : public ClientWorld {
protected:
    // The list fetched, and how many "TURN: " lines that printed.
    std::pair<Json, qsizetype> fetch(TazuClient &client) {
        // Starts before the request and lives for this call alone, so lines of an earlier fetch
        // are not counted.
        StderrCapture stderrText;
        const Json list = runSync(fetchIceServers(client.currentApi()));
        return {list, stderrText.text().count("TURN: ")};
    }
};

TEST_F(RtcIceServersLive, AListSetThroughTheHookComesBackUnchanged) {
    TazuClient &client = registered(slot(), QStringLiteral("alice"));
    EXPECT_EQ(fetch(client), std::make_pair(Json::array(), qsizetype(0)));
    // The 7 is no server entry, and urls comes once as a list and once as text: fetching must
    // neither filter nor reshape.
    const Json list = Json::parse(R"([{"urls": ["stun:127.0.0.1:3478"]}, 7,
                                       {"urls": "turn:127.0.0.1:3478", "username": "u", "credential": "c"}])");
    control(QStringLiteral("/control/turn"), Json{{"iceServers", list}});
    EXPECT_EQ(fetch(client), std::make_pair(list, qsizetype(0)));
    control(QStringLiteral("/control/reset"), Json::object());
    EXPECT_EQ(fetch(client).first, Json::array());
}

TEST_F(RtcIceServersLive, EveryFailureGivesAnEmptyListAndOneLine) {
    TazuClient &client = registered(slot(), QStringLiteral("alice"));
    control(QStringLiteral("/control/fail"), Json{{"method", "GET"},
                                                  {"path", "/api/calls/turn"},
                                                  {"count", 1},
                                                  {"status", 500},
                                                  {"code", "broken"},
                                                  {"message", "Сбой сервера"}});
    EXPECT_EQ(fetch(client), std::make_pair(Json::array(), qsizetype(1)));

    // Valid JSON, but none of them a list; the first would be a fine entry inside one.
    for (const char *malformed : {R"({"urls": "stun:h"})", "null", R"("list")"}) {
        SCOPED_TRACE(malformed);
        control(QStringLiteral("/control/turn"), Json{{"iceServers", Json::parse(malformed)}});
        EXPECT_EQ(fetch(client), std::make_pair(Json::array(), qsizetype(1)));
    }

    // Opened but never registered, unlike the client above; its fetch must fail just as quietly.
    TazuClient &offline = open(slot());
    EXPECT_EQ(fetch(offline), std::make_pair(Json::array(), qsizetype(1)));
}

} // namespace
} // namespace tazu::test
