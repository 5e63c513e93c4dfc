/*
 * Checks that a sender's parameters shape the video it sends, as seen by the renderer on the
 * receiving side. The source is always 320×240 at 30 fps, and parameters are set before
 * negotiation, so a different size or rate at the far end comes from them. A table drives one
 * shared test body, which waits for the expected size and then either counts frames or checks that
 * the size stays. A separate test covers reading parameters back and skipping an inactive
 * encoding.
 */
#include "rtc_test_util.h"

#include "app/rtc/rtc_sender.h"
#include "app/rtc/rtc_video_renderer.h"
#include "support/run_sync.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

constexpr quint32 kCyan = 0xff20c0c0;
constexpr int kLowBitrate = 60000;
constexpr int kCountMs = 2000;
// Frames a loaded machine may deliver late and at once (a stall of under a
// second): far fewer than the 30 more an uncapped source adds over the window.
constexpr int kBurst = 12;

struct Case {
    const char *name;
    RtcSendParameters parameters;
    // Frames counted per 2 s at most; 0 when not counted.
    int maxFrames;
    // The frame size the receiving renderer has to reach.
    QSize size;
};

// gtest finds this by argument-dependent lookup and prints the case's name in failures instead of
// its raw bytes.
void PrintTo(const Case &c, std::ostream *os) {
    *os << c.name;
}

// Passing nullopt leaves that limit unset.
RtcEncoding encoding(std::optional<int> bitrate, std::optional<double> fps, std::optional<double> scale) {
    RtcEncoding result;
    result.maxBitrate = bitrate;
    result.maxFramerate = fps;
    result.scaleResolutionDownBy = scale;
    return result;
}

class RtcParameters : public ::testing::TestWithParam<Case> {};

TEST_P(RtcParameters, DriveTheEncoder) {
    const Case &c = GetParam();
    RtcPair pair;
    const auto track = pair.a.colour(kCyan);
    const auto sender = pair.a.pc->addTrack(track);
    sender->setParameters(c.parameters);
    EXPECT_EQ(sender->parameters(), c.parameters);
    runSync(pair.negotiate(pair.a));
    RtcVideoRenderer renderer;
    renderer.attach(*pair.b.videoStream(), std::nullopt);
    ASSERT_TRUE(spin([&] { return renderer.frameSize() == c.size; })) << renderer.frameSize().width();
    // Counting starts only once the right size has arrived, which keeps the call's start-up out of
    // the window.
    if (c.maxFrames > 0) {
        int frames = 0;
        QElapsedTimer counting;
        counting.start();
        QObject::connect(&renderer, &RtcVideoRenderer::frameChanged, &renderer, [&frames] { ++frames; });
        spin([] { return false; }, kCountMs);
        // A loaded machine may spin past the window: the bound follows the time really counted.
        const qint64 elapsed = counting.elapsed();
        // Adding kCountMs - 1 rounds the division up. With maxFrames 32 and exactly 2000 ms the
        // bound is 32 + 12 = 44, against about 60 frames uncapped; at 2500 ms it is 40 + 12 = 52,
        // against about 75.
        EXPECT_LE(frames, (c.maxFrames * elapsed + kCountMs - 1) / kCountMs + kBurst) << elapsed << " ms";
        // A frozen picture would satisfy the upper bound, so at least one new frame is required.
        EXPECT_GT(frames, 0);
    } else {
        // The size holds over time.
        spin([] { return false; }, kCountMs);
        EXPECT_EQ(renderer.frameSize(), c.size);
    }
}

RtcSendParameters params(QList<RtcEncoding> encodings, RtcDegradation degradation = RtcDegradation::balanced) {
    return RtcSendParameters{std::move(encodings), degradation};
}

// Fifteen fps makes 30 frames in 2 s, and 32 leaves two to spare. In the last case the first
// encoding's scale of 2 gives 160×120, while the second's scale of 4 would give 80×60, so the size
// tells which one drives.
INSTANTIATE_TEST_SUITE_P(
    Table, RtcParameters,
    ::testing::Values(Case{"FifteenFps", params({encoding(std::nullopt, 15.0, std::nullopt)}), 32, QSize(320, 240)},
                      Case{"ScaleTwo", params({encoding(std::nullopt, std::nullopt, 2.0)}), 0, QSize(160, 120)},
                      Case{"KeepSizeAtLowBitrate",
                           params({encoding(kLowBitrate, std::nullopt, std::nullopt)},
                                  RtcDegradation::maintainResolution),
                           0, QSize(320, 240)},
                      Case{"TwoEncodingsFirstDrives",
                           params({encoding(500000, std::nullopt, 2.0), encoding(100000, 10.0, 4.0)},
                                  RtcDegradation::maintainFramerate),
                           0, QSize(160, 120)}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// The inactive encoding asks for scale 1.0 and the next for 2.0, so receiving 160×120 rather than
// 320×240 shows that the first was passed over. It must still read back unchanged, its priority
// and inactive flag included.
TEST(RtcSenderParameters, ReadBackAsSetAndAnInactiveFirstEncodingYieldsToTheNext) {
    RtcPair pair;
    const auto sender = pair.a.pc->addTrack(pair.a.colour(kCyan));
    EXPECT_TRUE(sender->parameters().encodings.isEmpty());
    RtcEncoding off = encoding(300000, 20.0, 1.0);
    off.active = false;
    off.priority = QStringLiteral("high");
    const RtcSendParameters set = params({off, encoding(200000, 12.0, 2.0)}, RtcDegradation::maintainResolution);
    sender->setParameters(set);
    EXPECT_EQ(sender->parameters(), set);
    runSync(pair.negotiate(pair.a));
    RtcVideoRenderer renderer;
    renderer.attach(*pair.b.videoStream(), std::nullopt);
    EXPECT_TRUE(spin([&] { return renderer.frameSize() == QSize(160, 120); }));
}

} // namespace
} // namespace tazu::test
