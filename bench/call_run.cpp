// A voice call between two users of the program, each in a process of its
// own with its own private sound server (call_run_side.h), through one
// stand-in server: the level of each side's speakers per 10 s, both ways,
// the seconds at the other side's pitch and the silent ones, each process's
// processor time in percent of one core and its threads' switches a second,
// and the machine's load meanwhile.
// Not a Google Benchmark: a developer's run,
// `call_run [--seconds 120] [--caller-hz 440] [--callee-hz 660]`, where a
// tone of 0 Hz is a silent microphone (a call heard one way); the test
// suite's smoke run holds the call for 3 s and asserts no figure.

#include "call_run_side.h"
#include "smoke_run.h"

#include "protocol/j.h"
#include "server/support/dev_server_process.h"
#include "server/support/test_socket.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

namespace tazu::bench {
namespace {

constexpr int kFullSeconds = 120;
constexpr int kSmokeSeconds = 3;
constexpr int kBlock = 10;
// Far past registering, ringing and ending on a loaded machine.
constexpr int kSetUpMs = 240000;

// One side's process and what it said.
struct SideProcess {
    explicit SideProcess(QString name) : name(std::move(name)) {}

    QString name;
    QProcess process;
    QByteArray pending;
    bool ready = false;
    std::optional<Json> result;

    void start(const QStringList &arguments) {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] {
            pending += process.readAllStandardOutput();
            for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
                const QByteArray line = pending.left(end).trimmed();
                pending.remove(0, end + 1);
                if (line == "ready") {
                    ready = true;
                } else if (line.startsWith('{')) {
                    result = Json::parse(line.toStdString(), nullptr, false);
                }
            }
        });
        process.start(QCoreApplication::applicationFilePath(), arguments);
    }
    [[nodiscard]] bool gone() const { return process.state() == QProcess::NotRunning; }
};

QStringList sideArguments(const QString &role, const QString &server, int hz, int peerHz, int seconds) {
    return {QStringLiteral("--role"), role,
            QStringLiteral("--server"), server,
            QStringLiteral("--hz"), QString::number(hz),
            QStringLiteral("--peer-hz"), QString::number(peerHz),
            QStringLiteral("--seconds"), QString::number(seconds)};
}

// Decibels of full scale, minus infinity for digital silence.
double dbOf(const Json &second) {
    return second["db"].is_null() ? -std::numeric_limits<double>::infinity() : second["db"].get<double>();
}

// Seconds [from, to) of one side's speakers: their level (the power mean),
// the quietest second, the seconds at the other side's pitch and the silent ones.
QString blockOf(const Json &seconds, size_t from, size_t to) {
    double power = 0;
    double quietest = std::numeric_limits<double>::infinity();
    int held = 0;
    int silent = 0;
    for (size_t s = from; s < to; ++s) {
        const double db = dbOf(seconds[s]);
        power += std::pow(10.0, db / 10);
        quietest = std::min(quietest, db);
        held += seconds[s]["held"].get<bool>() ? 1 : 0;
        silent += seconds[s]["silent"].get<bool>() ? 1 : 0;
    }
    const double level = 10 * std::log10(power / double(to - from));
    return QStringLiteral("%1 %2 %3/%4 %5")
        .arg(level, 7, 'f', 1)
        .arg(quietest, 7, 'f', 1)
        .arg(held, 5)
        .arg(to - from, -2)
        .arg(silent, 6);
}

// The highest tone a side takes: well inside what a call's sound carries.
constexpr int kHighestTone = 5000;

// Each side's microphone: a steady tone, none at 0 Hz.
struct Tones {
    int caller = 440;
    int callee = 660;
};

void printTable(const SideProcess &caller, const SideProcess &callee, const Tones &tones) {
    const Json &callerHears = (*caller.result)["seconds"];
    const Json &calleeHears = (*callee.result)["seconds"];
    // The machine's load as the caller saw it at the end of each 10 s.
    const Json &loads = (*caller.result)["load"];
    const size_t seconds = std::min(callerHears.size(), calleeHears.size());
    std::printf("Each side's speakers from when it first heard the other, per second; dB of full scale.\n"
                "%-9s| caller hears %d Hz               | callee hears %d Hz               | load average\n"
                "%-9s| %7s %7s %8s %6s | %7s %7s %8s %6s |\n",
                "", tones.callee, tones.caller, "seconds", "dB", "min dB", "at pitch", "silent", "dB", "min dB",
                "at pitch", "silent");
    for (size_t from = 0; from < seconds; from += kBlock) {
        const size_t to = std::min(seconds, from + kBlock);
        const size_t block = from / kBlock;
        std::printf("%3zu-%-4zu | %s | %s | %.2f\n", from, to, qUtf8Printable(blockOf(callerHears, from, to)),
                    qUtf8Printable(blockOf(calleeHears, from, to)),
                    block < loads.size() ? loads[block].get<double>() : 0.0);
    }
    for (const SideProcess *side : {&caller, &callee}) {
        const Json &result = *side->result;
        QStringList blocks;
        for (const Json &cpu : result["cpu_per_10s"]) {
            blocks << QString::number(cpu.get<double>(), 'f', 1);
        }
        QStringList offPitch;
        for (size_t s = 0; s < result["seconds"].size(); ++s) {
            if (!result["seconds"][s]["held"].get<bool>()) {
                offPitch << QString::number(s);
            }
        }
        std::printf("%s: %s, seconds without its tone: %s; processor %.1f %% of one core over the call, per 10 s: "
                    "%s; threads switched %.0f times a second\n",
                    qUtf8Printable(side->name),
                    result["heard"].get<bool>() ? "heard the other side" : "never heard the other side",
                    offPitch.isEmpty() ? "none" : qUtf8Printable(offPitch.join(QStringLiteral(", "))),
                    result["cpu"].get<double>(), qUtf8Printable(blocks.join(QStringLiteral(", "))),
                    result["switches_per_s"].get<double>());
    }
}

int runCall(int seconds, const Tones &tones) {
    QTemporaryDir folder;
    test::DevServerProcess server;
    if (!folder.isValid() || !server.start(folder.filePath(QStringLiteral("server")))) {
        std::fprintf(stderr, "call_run: the stand-in server did not start: %s\n", qUtf8Printable(server.errors()));
        return 1;
    }
    const QString url = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    SideProcess callee(QStringLiteral("callee"));
    SideProcess caller(QStringLiteral("caller"));
    callee.start(sideArguments(callee.name, url, tones.callee, tones.caller, seconds));
    if (!test::waitUntil([&] { return callee.ready || callee.gone(); }, kSetUpMs) || !callee.ready) {
        std::fprintf(stderr, "call_run: the callee did not get ready\n");
        return 1;
    }
    caller.start(sideArguments(caller.name, url, tones.caller, tones.callee, seconds));
    const bool measured = test::waitUntil(
        [&] { return (caller.result || caller.gone()) && (callee.result || callee.gone()); },
        seconds * 1000 + kSetUpMs);
    caller.process.write("end\n");
    (void)test::waitUntil([&] { return caller.gone() && callee.gone(); }, kSetUpMs);
    const bool ended = caller.gone() && callee.gone() && caller.process.exitCode() == 0 &&
                       callee.process.exitCode() == 0;
    for (SideProcess *side : {&caller, &callee}) {
        if (!side->gone()) {
            side->process.kill();
            side->process.waitForFinished();
        }
    }
    server.stop();
    if (!measured || !caller.result || !callee.result || caller.result->is_discarded() ||
        callee.result->is_discarded()) {
        std::fprintf(stderr, "call_run: a side did not report its speakers\n");
        return 1;
    }
    printTable(caller, callee, tones);
    return ended ? 0 : 1;
}

} // namespace
} // namespace tazu::bench

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption role(QStringLiteral("role"), QStringLiteral("caller or callee"), QStringLiteral("role"));
    const QCommandLineOption server(QStringLiteral("server"), QStringLiteral("stand-in server"), QStringLiteral("url"));
    const QCommandLineOption hz(QStringLiteral("hz"), QStringLiteral("own tone"), QStringLiteral("hz"));
    const QCommandLineOption peerHz(QStringLiteral("peer-hz"), QStringLiteral("other tone"), QStringLiteral("hz"));
    const QCommandLineOption seconds(QStringLiteral("seconds"), QStringLiteral("call length"), QStringLiteral("s"));
    // The suite runs every benchmark program with this.
    const QCommandLineOption minTime(QStringLiteral("benchmark_min_time"), QStringLiteral("ignored"),
                                     QStringLiteral("t"));
    const QCommandLineOption callerHz(QStringLiteral("caller-hz"), QStringLiteral("caller's tone, 0 for none"),
                                      QStringLiteral("hz"));
    const QCommandLineOption calleeHz(QStringLiteral("callee-hz"), QStringLiteral("callee's tone, 0 for none"),
                                      QStringLiteral("hz"));
    parser.addOptions({role, server, hz, peerHz, seconds, minTime, callerHz, calleeHz});
    parser.process(app);
    const int length = parser.isSet(seconds) ? parser.value(seconds).toInt()
                                             : tazu::bench::sized(tazu::bench::kFullSeconds,
                                                                  tazu::bench::kSmokeSeconds);
    if (!parser.isSet(role)) {
        tazu::bench::Tones tones;
        for (auto [option, tone] : {std::pair{&callerHz, &tones.caller}, std::pair{&calleeHz, &tones.callee}}) {
            if (!parser.isSet(*option)) {
                continue;
            }
            bool number = false;
            *tone = parser.value(*option).toInt(&number);
            if (!number || *tone < 0 || *tone > tazu::bench::kHighestTone) {
                std::fprintf(stderr, "call_run: --%s takes 0 to %d Hz\n", qUtf8Printable(option->names().first()),
                             tazu::bench::kHighestTone);
                return 2;
            }
        }
        return tazu::bench::runCall(length, tones);
    }
    tazu::bench::CallSide side;
    side.caller = parser.value(role) == QStringLiteral("caller");
    side.server = parser.value(server);
    side.name = side.caller ? QStringLiteral("caller_run") : QStringLiteral("callee_run");
    side.peer = QStringLiteral("callee_run");
    side.hz = parser.value(hz).toInt();
    side.peerHz = parser.value(peerHz).toInt();
    side.seconds = length;
    return tazu::bench::runCallSide(side);
}
