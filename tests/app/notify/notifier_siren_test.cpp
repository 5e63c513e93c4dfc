// The keyword alarm through the real tone player, heard on the sink of the
// private PulseAudio: the siren plays at full volume, once, whatever the
// chat's mute, the switches and the window.
#include "app/app_lifecycle.h"
#include "app/calls/call_manager.h"
#include "app/sound/tone_player.h"
#include "app/chats/chats_world.h"
#include "app/media/mpv_loader.h"
#include "app/notify/notifier.h"
#include "app/player/player_world.h"
#include "app/prefs.h"
#include "app/rtc/rtc_engine.h"
#include "fixtures/pulse_audio/pulse_audio.h"
#include "fixtures/pulse_audio/sink_recording.h"
#include "fixtures/recording_notify_platform.h"
#include "fixtures/recording_window.h"
#include "support/run_sync.h"

namespace tazu::test {
namespace {

// The siren alternates these every 0.55 s, at full scale: a level near 0.7
// at full volume, far below it at the message sound's 0.6.
constexpr double kLowHz = 700;
constexpr double kHighHz = 1100;
constexpr double kFullLevel = 0.5;

class NotifierSirenTest : public ChatsWorld {};

TEST_F(NotifierSirenTest, AKeywordSoundsTheSirenAtFullVolumeOnce) {
    MpvLoader mpv;
    TAZU_NEED_LIBMPV(mpv);
    ASSERT_TRUE(startPulseAudio());
    TazuClient &alice = ready(slot(), QStringLiteral("alice_s"));
    TazuClient &bob = ready(slot(), QStringLiteral("bobby_s"));
    const qint64 chat = direct(bob, alice);
    RtcEngine rtc;
    CallManager calls(alice, rtc, mpv);
    RecordingWindow window;
    AppLifecycle lifecycle;
    Notifier notifier(alice, calls, std::make_unique<RecordingNotifyPlatform>(), window, lifecycle,
                      [&mpv] { return createTonePlayer(mpv, QStringLiteral("pulse")); });
    runSync(notifier.start());
    lifecycle.setState(Qt::ApplicationActive);
    runSync(alice.chats().mute(chat, std::nullopt));
    alice.prefs().setNotifyMessages(false);
    alice.prefs().setAlarmRules(QStringLiteral(R"([{"server":"%1","userId":%2,"keyword":"пожар"}])")
                                    .arg(alice.server())
                                    .arg(bob.me()->user.id));
    SinkRecording recording;
    ASSERT_TRUE(recording.running());

    const qint64 mark = recording.size();
    (void)post(bob, chat, QStringLiteral("Пожар на складе"));
    const std::optional<qint64> start = recording.onset(mark);
    ASSERT_TRUE(start);
    EXPECT_TRUE(allAt(recording.windows(*start, 0.05, 0.45), kLowHz, kFullLevel));
    EXPECT_TRUE(allAt(recording.windows(*start, 0.65, 1.05), kHighHz, kFullLevel));
    EXPECT_TRUE(allAt(recording.windows(*start, 5.0, 5.4), kHighHz, kFullLevel)) << "the last of its ten turns";
    EXPECT_TRUE(allSilent(recording.windows(*start, 5.7, 6.6))) << "played once";
}

} // namespace
} // namespace tazu::test
