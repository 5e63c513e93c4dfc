/*
 * Takes one user from registration through a voice call to an exit code. runCallSide sets up the
 * sound server and client, call places or answers the call, and measure turns the recorded speaker
 * output into the JSON that say hands to the parent process. Failed steps throw through need and
 * end in runCallSide's catch blocks, so the helpers carry no error codes. The two sides meet
 * through the parent: the callee's "ready" lets the caller start, and the caller holds the call
 * open until it reads "end".
 */
#include "call_run_side.h"

#include "app/calls/call_manager.h"
#include "app/calls/call_wiring.h"
#include "app/data/fake_secure_store.h"
#include "app/media/mpv_loader.h"
#include "app/prefs.h"
#include "app/rtc/rtc_engine.h"
#include "app/sound/tone_player.h"
#include "app/state/chats_model.h"
#include "app/state/e2e_model.h"
#include "app/state/tazu_client.h"
#include "app/state/users_model.h"
#include "app/support/test_home.h"
#include "crypto/login_keys.h"
#include "fixtures/pulse_audio/sink_recording.h"
#include "protocol/j.h"
#include "server/support/test_socket.h"
#include "support/proc_status.h"
#include "support/run_sync.h"
#include "util/error.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include <unistd.h>

namespace tazu::bench {
namespace {

using namespace tazu::test;

// Far past what registering, reaching the other side or a call's end takes
// on a loaded machine.
constexpr int kStepMs = 120000;
// Must equal kBlock in call_run.cpp, whose table picks a load figure by dividing the second by its
// own block length.
constexpr int kCpuBlock = 10;
// The meter reads the speakers in this process; in 20 ms pieces its wakeups
// add about a third of a point to the figure.
constexpr int kMeterPieceMs = 500;

// Throwing rather than exiting lets the destructors of the call, the client and the temporary
// folder run before the process reports failure.
void need(bool held, const char *what) {
    if (!held) {
        throw std::runtime_error(what);
    }
}

// Stdout is a pipe here and so fully buffered: without the flush the parent would go on waiting
// for a line still held in this process.
void say(const QByteArray &line) {
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

// Until the parent writes `wanted` as a line on stdin, or closes it.
bool heard(const QByteArray &wanted) {
    // Input gathers across reads, so "en" followed by "d\n" still matches once whole. End of input
    // counts as heard too, which lets the caller hang up if its parent is gone.
    QSocketNotifier notifier(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray got;
    bool closed = false;
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        char chunk[256];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            closed = true;
            // A pipe at its end stays readable, so the notifier would keep firing if left enabled.
            notifier.setEnabled(false);
            return;
        }
        got.append(chunk, n);
    });
    return waitUntil([&] { return closed || got.split('\n').contains(wanted); }, kStepMs);
}

// False without a session as well, so waiting for the phase to be left also succeeds once the
// session is gone.
bool in(const CallManager &calls, CallPhase phase) {
    return calls.session() && calls.session()->phase == phase;
}

// A second of speaker output: its level over all its tenths, whether it
// holds the other side's tone, and whether it is silent.
Json secondOf(const QList<SinkRecording::Window> &tenths, int peerHz) {
    // Levels are averaged as power, not as decibels: five tenths at 0.2 and five at 0 give a mean
    // square of 0.02, an rms of 0.141 and about -17 dB.
    double power = 0;
    for (const SinkRecording::Window &tenth : tenths) {
        power += tenth.level * tenth.level;
    }
    const double rms = std::sqrt(power / double(tenths.size()));
    Json second = Json::object();
    // JSON has no minus infinity: digital silence goes as null.
    second["db"] = rms > 0 ? Json(20 * std::log10(rms)) : Json();
    second["held"] = bool(toneHeldIn(tenths, peerHz));
    second["silent"] = bool(allSilent(tenths));
    return second;
}

double oneMinuteLoad() {
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    return loadavg.open(QIODevice::ReadOnly) ? loadavg.readAll().split(' ').value(0).toDouble() : 0;
}

// The speakers for `side.seconds` from when the other side is first heard,
// and this process's processor time meanwhile, per 10 s and in all, in
// percent of one core, with the machine's load at the end of each 10 s.
Json measure(const CallSide &side) {
    SinkRecording speakers(kPulseSink, kMeterPieceMs);
    need(speakers.running(), "the speakers' monitor gives no samples");
    const std::optional<qint64> onset = speakers.onset(0);
    // If the other side was never heard, measuring starts at the current end of the recording, so
    // the parent still gets its seconds, with "heard" false.
    const qint64 origin = onset.value_or(speakers.size());
    Json seconds = Json::array();
    Json cpu = Json::array();
    Json load = Json::array();
    QElapsedTimer wall;
    wall.start();
    // Read after the onset, so setting up the call and waiting for sound stay out of the figures.
    const qint64 cpuStart = processCpuNs();
    const qint64 switchesStart = processSwitches();
    qint64 blockCpu = cpuStart;
    qint64 blockWall = 0;
    for (int s = 0; s < side.seconds; ++s) {
        const QList<SinkRecording::Window> tenths = speakers.windows(origin, s, s + 1);
        // Also guards secondOf: an empty list would divide 0 by 0, and the NaN, failing rms > 0,
        // would be reported as digital silence.
        need(!tenths.isEmpty(), "the speakers' monitor stopped");
        seconds.push_back(secondOf(tenths, side.peerHz));
        // The last block may be short: 25 seconds give blocks ending at 10, 20 and 25. Each is
        // divided by its own elapsed time, so 0.5 s of processor time over 10 s reads as 5 %.
        if ((s + 1) % kCpuBlock == 0 || s + 1 == side.seconds) {
            const qint64 now = processCpuNs();
            const qint64 elapsed = wall.nsecsElapsed();
            cpu.push_back(100.0 * double(now - blockCpu) / double(std::max<qint64>(elapsed - blockWall, 1)));
            load.push_back(oneMinuteLoad());
            blockCpu = now;
            blockWall = elapsed;
        }
    }
    Json result = Json::object();
    result["heard"] = onset.has_value();
    result["seconds"] = std::move(seconds);
    result["cpu_per_10s"] = std::move(cpu);
    result["load"] = std::move(load);
    const double wallNs = double(std::max<qint64>(wall.nsecsElapsed(), 1));
    result["cpu"] = 100.0 * double(processCpuNs() - cpuStart) / wallNs;
    result["switches_per_s"] = double(processSwitches() - switchesStart) * 1e9 / wallNs;
    return result;
}

void call(const CallSide &side, TazuClient &client, CallManager &calls) {
    if (side.caller) {
        const std::optional<UserPublic> peer = runSync(client.users().byUsername(side.peer));
        need(peer.has_value(), "the callee is not on the server");
        const qint64 chat = runSync(client.chats().openDirect(*peer));
        runSync(calls.start(chat, *peer, false));
    } else {
        // Said only after runCallSide has brought the account online; the parent starts the caller
        // on this line, so the caller's lookup by username finds an existing account.
        say("ready");
        need(waitUntil([&] { return in(calls, CallPhase::incoming); }, kStepMs), "no call came");
        runSync(calls.accept(false));
    }
    // The active phase alone is not enough: measuring waits until the session has its microphone
    // track too.
    need(waitUntil([&] { return in(calls, CallPhase::active) && calls.session()->micTrack; }, kStepMs),
         "the call did not start");
    // Reported before the hang-up, because the parent writes "end" after both sides have reported
    // or exited. Hanging up earlier could cut the callee's measurement short. The callee just
    // waits for the call to leave the active phase.
    say(QByteArray::fromStdString(measure(side).dump()));
    if (side.caller) {
        need(heard("end"), "the parent did not end the call");
        runSync(calls.hangup());
    }
    need(waitUntil([&] { return !in(calls, CallPhase::active); }, kStepMs), "the call did not end");
}

} // namespace

int runCallSide(const CallSide &side) {
    try {
        QTemporaryDir folder;
        need(folder.isValid(), "no temporary folder");
        const TestHome home(folder.filePath(QStringLiteral("home")));
        need(startPulseAudio(side.hz), "the sound server did not start");
        ClientTimings timings;
        timings.registrationIterations = LoginKeys::minIterations;
        auto prefs = std::make_unique<Prefs>(
            std::make_unique<QSettings>(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat));
        TazuClient client(std::move(prefs), std::nullopt, std::make_unique<FakeSecureStore>(), timings);
        runSync(client.registerAccount(side.server, side.name, side.name, side.name + QStringLiteral("-password")));
        need(waitUntil([&] { return client.e2e().ready() && client.connection() == RealtimeState::online; }, kStepMs),
             "the account did not come online");
        {
            // This scope destroys the call manager before the engine and mpv loader it was built
            // on, and all three before the client. Events are settled once while they live and
            // again after they are gone, with the client still there.
            RtcEngine rtc;
            MpvLoader mpv;
            CallManager calls(callClientOf(client), rtc, createTonePlayer(mpv));
            call(side, client, calls);
            settleEvents(1000);
        }
        settleEvents(1000);
        return 0;
    } catch (const TazuError &error) {
        std::fprintf(stderr, "%s: %s\n", qUtf8Printable(side.name), qUtf8Printable(error.message()));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s: %s\n", qUtf8Printable(side.name), error.what());
    }
    return 1;
}

} // namespace tazu::bench
