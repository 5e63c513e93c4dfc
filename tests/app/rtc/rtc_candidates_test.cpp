/*
 * Feeds bad ICE candidates and session descriptions to one side of a pair and checks which error
 * each gives. A candidate before any remote description is a StateError; after negotiation,
 * unusable input is a FormatError. The same connection takes the whole series, and at the end its
 * channel must still open and talk, so a refusal that damaged it would show there.
 */
#include "rtc_test_util.h"

#include "support/run_sync.h"
#include "util/error.h"

#include <gtest/gtest.h>

#include <functional>

namespace tazu::test {
namespace {

// A well-formed host candidate, so the cases using it turn on index and mid alone.
const QString kLine = QStringLiteral("candidate:1 1 UDP 2015363327 127.0.0.1 9 typ host");

enum class Outcome { accepted, formatError };

struct CandidateCase {
    const char *name;
    RtcIceCandidate candidate;
    Outcome outcome;
};

TEST(RtcCandidates, BadCandidatesAndDescriptionsAreRefusedAndTheConnectionGoesOn) {
    FilePair files;
    RtcPeerConnection &pc = *files.pair.b.pc;
    // Before any remote description.
    EXPECT_THROW(pc.addIceCandidate(RtcIceCandidate{kLine, QString(), 0}), StateError);

    runSync(files.pair.negotiate(files.pair.a));
    // The mid as negotiated, read from the first candidate side a sent. If none has gone out yet,
    // the fallback supplies "0".
    const QString mid = *candidateOf(files.pair.a.sent.value(0, candidateJson({kLine, QStringLiteral("0"), 0}))).sdpMid;
    // Each row is a candidate line, its mid and its index. The index decides when present: 0
    // passes even with the mid "nope", while 1 is already out of range. The mid counts only
    // without an index. An empty line is skipped before its index of 7 is looked at.
    const std::vector<CandidateCase> cases = {
        {"empty is skipped", {QString(), std::nullopt, 7}, Outcome::accepted},
        {"index in range", {kLine, std::nullopt, 0}, Outcome::accepted},
        {"mid mapped to its index", {kLine, mid, std::nullopt}, Outcome::accepted},
        {"index beats a stale mid", {kLine, QStringLiteral("nope"), 0}, Outcome::accepted},
        {"index out of range", {kLine, std::nullopt, 1}, Outcome::formatError},
        {"negative index", {kLine, std::nullopt, -1}, Outcome::formatError},
        {"unknown mid", {kLine, QStringLiteral("nope"), std::nullopt}, Outcome::formatError},
        {"neither index nor mid", {kLine, std::nullopt, std::nullopt}, Outcome::formatError},
        {"garbage", {QStringLiteral("hello"), std::nullopt, 0}, Outcome::formatError},
        {"bad address", {QStringLiteral("candidate:1 1 UDP 1 1.2.3 9 typ host"), std::nullopt, 0},
         Outcome::formatError},
        {"bad port", {QStringLiteral("candidate:1 1 UDP 1 127.0.0.1 70000 typ host"), std::nullopt, 0},
         Outcome::formatError},
        {"bad type", {QStringLiteral("candidate:1 1 UDP 1 127.0.0.1 9 typ nonsense"), std::nullopt, 0},
         Outcome::formatError},
        {"short", {QStringLiteral("candidate:1 1 UDP 1 127.0.0.1 9"), std::nullopt, 0}, Outcome::formatError},
    };
    for (const CandidateCase &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.outcome == Outcome::accepted) {
            EXPECT_NO_THROW(pc.addIceCandidate(c.candidate));
        } else {
            EXPECT_THROW(pc.addIceCandidate(c.candidate), FormatError);
        }
    }
    // The last text has its lines in order but claims version 1, so the version itself must be
    // checked.
    for (const char *sdp : {"garbage", "", "v=0\r\n", "v=1\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n"}) {
        SCOPED_TRACE(sdp);
        const RtcSessionDescription bad{QStringLiteral("offer"), QString::fromLatin1(sdp)};
        EXPECT_THROW(runSync(pc.setRemoteDescription(bad)), FormatError);
    }
    const RtcSessionDescription unknown{QStringLiteral("greeting"), QStringLiteral("v=0")};
    EXPECT_THROW(runSync(pc.setRemoteDescription(unknown)), FormatError);
    // A known type, unlike "greeting", but in the stable state there is nothing to roll back: a
    // StateError, not a FormatError.
    const RtcSessionDescription rollback{QStringLiteral("rollback"), QString()};
    EXPECT_THROW(runSync(pc.setRemoteDescription(rollback)), StateError);
    // None of the refused descriptions may have moved the signalling state.
    EXPECT_EQ(pc.signalingState(), RtcSignalingState::stable);

    ASSERT_TRUE(files.pair.waitConnected());
    ASSERT_TRUE(files.open());
    EXPECT_TRUE(files.talks());
}

} // namespace
} // namespace tazu::test
