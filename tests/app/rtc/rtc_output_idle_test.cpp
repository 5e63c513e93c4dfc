// The received audio's output between calls: nothing open at the sound
// server, nothing mixed; and its choice of the sound server's own sink.

#include "rtc_test_util.h"

#include "app/rtc/rtc_audio_output.h"
#include "fixtures/pulse_audio/pulse_audio.h"
#include "support/stderr_capture.h"

#include <gst/gst.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>

namespace tazu::test {
namespace {

// Streams the private sound server plays for this process.
int ownServerStreams() {
    const std::optional<QByteArray> inputs = pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")});
    if (!inputs) {
        return -1;
    }
    const QByteArray own = "application.process.id = \"" + QByteArray::number(QCoreApplication::applicationPid()) + '"';
    return static_cast<int>(inputs->count(own));
}

TEST(RtcOutputIdle, AfterACallNoStreamStaysAtTheSoundServer) {
    ASSERT_TRUE(startPulseAudio());
    RtcEngineOptions options = loopbackOptions();
    options.audioSink.clear();
    RtcPair pair(Json::array(), options);
    pair.a.pc->addTrack(pair.a.tone(440));
    pair.b.pc->addTrack(pair.b.tone(660));
    runSync(pair.negotiate(pair.a));
    ASSERT_TRUE(pair.waitConnected());
    // Both engines play what they hear into the sound server.
    EXPECT_TRUE(spin([] { return ownServerStreams() == 2; })) << ownServerStreams();

    pair.closeBoth();
    EXPECT_TRUE(spin([] { return ownServerStreams() == 0; })) << ownServerStreams();
}

TEST(RtcOutputIdle, AnOutputStopsWithItsLastInputAndPlaysAgainWithTheNext) {
    gst_init(nullptr, nullptr);
    rtc::AudioOutput output(audioTapSink());
    for (int call = 0; call < 2; ++call) {
        const QByteArray channel = output.addInput();
        const AudioTap tap(output.sink());
        EXPECT_TRUE(spin([&] { return tap.received() > 4800; })) << "call " << call;
        output.removeInput(channel);
        // Stopped, nothing more is mixed: the silence would come every 10 ms.
        const qint64 stopped = tap.received();
        spin([] { return false; }, 300);
        EXPECT_EQ(tap.received(), stopped) << "call " << call;
    }
}

// A call whose peer sends nothing yet plays silence: marked as a gap, the
// sound server's sink would write nothing and its stream would run dry.
TEST(RtcOutputIdle, ASilentMixReachesTheSinkAsSilenceNotAsAGap) {
    gst_init(nullptr, nullptr);
    rtc::AudioOutput output(audioTapSink());
    const QByteArray channel = output.addInput();
    const AudioTap tap(output.sink());
    auto gaps = std::make_shared<std::atomic<int>>(0);
    GstPad *into = gst_element_get_static_pad(output.sink(), "sink");
    gst_pad_add_probe(
        into, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad *, GstPadProbeInfo *info, gpointer data) {
            if (GST_BUFFER_FLAG_IS_SET(GST_PAD_PROBE_INFO_BUFFER(info), GST_BUFFER_FLAG_GAP)) {
                ++*static_cast<std::atomic<int> *>(data);
            }
            return GST_PAD_PROBE_OK;
        },
        gaps.get(), nullptr);
    gst_object_unref(into);
    // Half a second: what `isSilent` reads.
    EXPECT_TRUE(spin([&] { return tap.received() > 24000; }));
    EXPECT_TRUE(isSilent(tap)) << heardText(tap).toStdString();
    EXPECT_EQ(gaps->load(), 0);
    output.removeInput(channel);
}

// With no sound server the desktop output tries no other sound system (each
// of which prints its own complaints): it says so in its one line.
TEST(RtcOutputIdle, WithNoSoundServerTheDesktopOutputFailsInItsOwnLineAlone) {
    gst_init(nullptr, nullptr);
    const std::optional<QByteArray> server =
        qEnvironmentVariableIsSet("PULSE_SERVER") ? std::optional(qgetenv("PULSE_SERVER")) : std::nullopt;
    qputenv("PULSE_SERVER", "unix:/nonexistent-folder/native");
    StderrCapture stderrText;
    {
        rtc::AudioOutput output{QString()};
        output.start();
        spin([] { return false; }, 300);
    }
    if (server) {
        qputenv("PULSE_SERVER", *server);
    } else {
        qunsetenv("PULSE_SERVER");
    }
    const QString text = QString::fromUtf8(stderrText.text()).trimmed();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Звук собеседника не выводится"))) << text.toStdString();
    EXPECT_EQ(text.count(QLatin1Char('\n')), 0) << text.toStdString();
}

} // namespace
} // namespace tazu::test
