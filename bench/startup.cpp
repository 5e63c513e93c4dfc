// The whole program as a user meets it: the release program started as a
// separate process on the display it is given (run it under xvfb-run), each
// run with a fresh home folder and no secure store, so it opens signed out.
// - start to the first painted splash and sign-in screen, from the start-up
//   marks the program prints when TAZU_START_MARKS holds the launch time;
// - resident memory (VmRSS, VmHWM) once the sign-in screen is drawn;
// - processor time over an idle spell with the window shown, and with it
//   unmapped (as when minimised), in percent of one core.
// Every figure is a counter; use --benchmark_repetitions and
// --benchmark_format=json for medians as JSON. TAZU_BENCH_IDLE_SECONDS sets
// the idle spell (60 s by default).

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "bench_main.h"

namespace {

constexpr int kMarkTimeoutMs = 30000;
constexpr int kSettleMs = 2000;

qint64 steadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int idleSeconds() {
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("TAZU_BENCH_IDLE_SECONDS", &ok);
    return ok && seconds > 0 ? seconds : 60;
}

// One run of the program in a home folder of its own.
class RunningProgram {
public:
    RunningProgram() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), _home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), _home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), _home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), _home.filePath(QStringLiteral("cache")));
        // No secure store: the program starts signed out.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.insert(QStringLiteral("TAZU_START_MARKS"), QString::number(steadyNowNs()));
        _process.setProcessEnvironment(env);
        _process.start(QStringLiteral(TAZU_APP_PATH), {});
        if (!_process.waitForStarted()) {
            qFatal("the program did not start");
        }
    }
    ~RunningProgram() {
        _process.kill();
        _process.waitForFinished();
    }
    RunningProgram(const RunningProgram &) = delete;
    RunningProgram &operator=(const RunningProgram &) = delete;

    // Milliseconds from launch to the mark `name`; none when it never came.
    std::optional<double> waitForMark(const std::string &name) {
        QElapsedTimer waited;
        waited.start();
        while (!_marks.contains(name) && waited.elapsed() < kMarkTimeoutMs
               && _process.state() == QProcess::Running) {
            _process.waitForReadyRead(100);
            _readMarks();
        }
        const auto found = _marks.find(name);
        return found == _marks.end() ? std::nullopt : std::optional<double>(found->second);
    }
    [[nodiscard]] std::optional<double> mark(const std::string &name) const {
        const auto found = _marks.find(name);
        return found == _marks.end() ? std::nullopt : std::optional<double>(found->second);
    }

    // A field of /proc/<pid>/status in kB ("VmRSS", "VmHWM").
    [[nodiscard]] double statusKb(const QByteArray &field) const {
        QFile status(QStringLiteral("/proc/%1/status").arg(_process.processId()));
        if (!status.open(QIODevice::ReadOnly)) {
            return -1;
        }
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith(field + ':')) {
                return line.mid(field.size() + 1).trimmed().split(' ').value(0).toDouble();
            }
        }
        return -1;
    }
    // Processor time all the program's threads used, in seconds (the
    // scheduler's nanoseconds: clock ticks are too coarse for an idle program).
    [[nodiscard]] double cpuSeconds() const {
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(_process.processId()));
        double total = 0;
        for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile stat(tasks.filePath(task + QStringLiteral("/schedstat")));
            if (stat.open(QIODevice::ReadOnly)) {
                total += stat.readAll().split(' ').value(0).toDouble() / 1e9;
            }
        }
        return total;
    }
    // Unmaps the program's windows, as a window manager does on minimising.
    void unmapWindows() const {
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--pid"),
                                                      QString::number(_process.processId()),
                                                      QStringLiteral(".*"), QStringLiteral("windowunmap"),
                                                      QStringLiteral("%@")});
    }
    // Runs the bench's own loop (and keeps reading marks) for `ms`.
    void idleFor(int ms) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < ms) {
            _process.waitForReadyRead(int(std::min<qint64>(200, ms - waited.elapsed())) + 1);
            _readMarks();
        }
    }

private:
    void _readMarks() {
        static const QByteArray prefix = "start-up mark: ";
        _pending += _process.readAllStandardError();
        qsizetype end = 0;
        while ((end = _pending.indexOf('\n')) >= 0) {
            const QByteArray line = _pending.left(end);
            _pending.remove(0, end + 1);
            if (line.startsWith(prefix)) {
                const QList<QByteArray> parts = line.mid(prefix.size()).split(' ');
                if (parts.size() == 2) {
                    _marks.emplace(parts[0].toStdString(), parts[1].toDouble());
                }
            }
        }
    }

    QTemporaryDir _home;
    QProcess _process;
    QByteArray _pending;
    std::map<std::string, double> _marks;
};

// Start to the first painted splash and sign-in screen, and the memory held then.
void startToSignIn(benchmark::State &state) {
    double splash = -1;
    double signIn = -1;
    double rss = -1;
    double hwm = -1;
    for (auto _ : state) {
        RunningProgram program;
        const std::optional<double> shown = program.waitForMark("signIn");
        if (!shown) {
            state.SkipWithError("the sign-in screen was never painted");
            return;
        }
        signIn = *shown;
        splash = program.mark("splash").value_or(-1);
        rss = program.statusKb("VmRSS") / 1024.0;
        hwm = program.statusKb("VmHWM") / 1024.0;
        state.SetIterationTime(signIn / 1000.0);
    }
    state.counters["splash_ms"] = splash;
    state.counters["sign_in_ms"] = signIn;
    state.counters["rss_mb"] = rss;
    state.counters["hwm_mb"] = hwm;
}

// Processor time over the idle spell, with the window shown or unmapped.
void idleCpu(benchmark::State &state, bool unmapped) {
    if (unmapped && QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        state.SkipWithError("xdotool is not installed (scripts/install-deps.sh --extras)");
        return;
    }
    const int seconds = idleSeconds();
    double percent = -1;
    for (auto _ : state) {
        RunningProgram program;
        if (!program.waitForMark("signIn")) {
            state.SkipWithError("the sign-in screen was never painted");
            return;
        }
        if (unmapped) {
            program.unmapWindows();
        }
        program.idleFor(kSettleMs);
        const double before = program.cpuSeconds();
        program.idleFor(seconds * 1000);
        percent = (program.cpuSeconds() - before) / seconds * 100.0;
        state.SetIterationTime(seconds);
    }
    state.counters["cpu_percent"] = percent;
}

} // namespace

BENCHMARK(startToSignIn)->Name("startup_to_sign_in_screen")->UseManualTime()->Iterations(1)->Unit(
    benchmark::kMillisecond);
BENCHMARK_CAPTURE(idleCpu, shown, false)->Name("startup_idle_cpu_window_shown")->UseManualTime()->Iterations(1)->Unit(
    benchmark::kSecond);
BENCHMARK_CAPTURE(idleCpu, unmapped, true)
    ->Name("startup_idle_cpu_window_unmapped")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

int main(int argc, char **argv) {
    return tazu::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
