// The keyword alarm through the real tone player, heard on the sink of the
// private PulseAudio: the siren plays at full volume, once, whatever the
// chat's mute, the switches and the window.
#include "app/app_lifecycle.h"
#include "app/calls/call_manager.h"
#include "app/calls/call_wiring.h"
#include "app/sound/tone_player.h"
#include "app/state/chats/chats_world.h"
#include "app/media/mpv_loader.h"
#include "app/notify/notifier.h"
#include "app/media/player/player_world.h"
#include "app/prefs.h"
#include "app/rtc/rtc_engine.h"
#include "fixtures/client_needs.h"
#include "fixtures/pulse_audio/pulse_audio.h"
#include "fixtures/pulse_audio/sink_recording.h"
#include "fixtures/recording_notify_platform.h"
#include "fixtures/recording_window.h"
#include "support/run_sync.h"

#include <cmath>

namespace tazu::test {
namespace {

// The siren alternates these every 0.55 s, at full scale: a level near 0.7
// at full volume, far below it at the message sound's 0.6.
constexpr double kLowHz = 700;
constexpr double kHighHz = 1100;
constexpr double kFullLevel = 0.5;

// Long enough for the ten turns (5.5 s) with room for a stall of a loaded
// machine and for a second siren that must not come.
constexpr double kListenSeconds = 9.0;

// The pitches of the turns heard, in order: consecutive tenths at full level
// and at one of the two pitches make one turn. Silent tenths (a stall under
// load) and tenths across a switch belong to no turn.
QList<double> turnsHeard(const QList<SinkRecording::Window> &tenths) {
    QList<double> turns;
    for (const auto &tenth : tenths) {
        for (const double hz : {kLowHz, kHighHz}) {
            if (tenth.level > kFullLevel && std::abs(tenth.hz - hz) <= hz * 0.03 &&
                (turns.isEmpty() || turns.last() != hz)) {
                turns << hz;
            }
        }
    }
    return turns;
}

class NotifierSirenTest : public ChatsWorld {};

TEST_F(NotifierSirenTest, AKeywordSoundsTheSirenAtFullVolumeOnce) {
    MpvLoader mpv;
    TAZU_NEED_LIBMPV(mpv);
    ASSERT_TRUE(startPulseAudio());
    TazuClient &alice = ready(slot(), QStringLiteral("alice_s"));
    TazuClient &bob = ready(slot(), QStringLiteral("bobby_s"));
    const qint64 chat = direct(bob, alice);
    RtcEngine rtc;
    CallManager calls(callClientOf(alice), rtc, createTonePlayer(mpv));
    RecordingWindow window;
    AppLifecycle lifecycle;
    ClientNeeds needs(alice);
    Notifier notifier(needs.notifier(), calls, std::make_unique<RecordingNotifyPlatform>(), window, lifecycle,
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
    const QList<SinkRecording::Window> tenths = recording.windows(*start, 0, kListenSeconds);
    const QList<double> expected{kLowHz, kHighHz, kLowHz, kHighHz, kLowHz, kHighHz, kLowHz, kHighHz, kLowHz, kHighHz};
    EXPECT_EQ(turnsHeard(tenths), expected) << "ten turns at full volume, once";
    EXPECT_TRUE(allSilent(tenths.mid(tenths.size() - 5))) << "nothing sounds after the siren";
}

} // namespace
} // namespace tazu::test
