// The whole program as a user meets it: the release program started as a
// separate process on the display it is given (run it under xvfb-run with a
// 24-bit screen), each run with a home folder of its own.
// - signed out (no secure store): start to the first painted splash and
//   sign-in screen, from the start-up marks the program prints when
//   TAZU_START_MARKS holds the launch time, and the memory held then;
// - signed in: a stand-in server and a secure store of the bench's own
//   (gnome-keyring-daemon, unlocked, on a private session bus) hold an
//   account that startup_seed prepares once per bench run (100 chats and one
//   of 10,000 messages; the server's data and the home folder are copied for
//   every run). Start to the first painted chat list with its rows, with the
//   stand-in's own handling time of the requests made until then (the `ms`
//   of its request log); memory once the list is drawn and after opening the
//   long chat and scrolling it to its top (xdotool); processor time over an
//   idle spell with the window shown, unmapped (as when minimised) and
//   closed into the tray (a fake panel tray on the private bus), in percent
//   of one core.
// Every figure is a counter; use --benchmark_repetitions and
// --benchmark_format=json for medians as JSON. TAZU_BENCH_IDLE_SECONDS sets
// the idle spell (60 s by default).

#include "fixtures/close_request/close_request.h"
#include "fixtures/fake_tray_watcher/fake_tray_watcher.h"
#include "fixtures/private_bus/private_bus.h"
#include "server/support/dev_server_process.h"
#include "server/support/server_client.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <sys/prctl.h>
#include <unistd.h>

#include "bench_main.h"

namespace {

using namespace tazu;
using namespace tazu::test;

constexpr int kMarkTimeoutMs = 30000;
const int kSettleMs = tazu::bench::sized(2000, 500);
constexpr int kSeedTimeoutMs = 15 * 60 * 1000;
// Scrolling stops once this long passes without a page of older history.
const int kScrollQuietMs = tazu::bench::sized(4000, 500);
constexpr int kScrollLimitMs = 5 * 60 * 1000;
const QString kKeyringPassword = QStringLiteral("bench");

qint64 steadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int idleSeconds() {
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("TAZU_BENCH_IDLE_SECONDS", &ok);
    return ok && seconds > 0 ? seconds : tazu::bench::sized(60, 1);
}

void sleepMs(int ms) {
    QThread::msleep(ulong(ms));
}

// A folder's whole contents copied into another.
void copyTree(const QString &from, const QString &to) {
    if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), from + QStringLiteral("/."), to}) != 0) {
        throw std::runtime_error("copying " + from.toStdString() + " failed");
    }
}

// A home folder's XDG folders in a program's environment.
void useHome(QProcessEnvironment &env, const QString &home) {
    const QDir dir(home);
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
}

quint16 freePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        throw std::runtime_error("no free port");
    }
    return probe.serverPort();
}

// Asks the window to close as a window manager does, on a connection of our own.
void requestClose(quint32 window) {
    xcb_connection_t *x11 = xcb_connect(nullptr, nullptr);
    tazu::test::requestClose(x11, window);
    xcb_disconnect(x11);
}

QString xdotool(const QStringList &arguments) {
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    tool.waitForFinished();
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// The stand-in's requests so far: how many, and their handling time summed.
struct ServerWork {
    int requests = 0;
    double ms = 0;
    int historyPages = 0;
};

// The signed-in world, made once: a private session bus with an unlocked
// secure store and a panel tray, and the seeded server data and home folder
// every signed-in run starts from.
class SignedInWorld {
public:
    SignedInWorld() {
        startKeyring();
        _tray = std::make_unique<FakeTrayWatcher>();
        _port = freePort();
        QDir(_root.path()).mkpath(QStringLiteral("server"));
        QDir(_root.path()).mkpath(QStringLiteral("home"));
        seed();
    }
    ~SignedInWorld() {
        _keyring.kill();
        _keyring.waitForFinished();
    }
    SignedInWorld(const SignedInWorld &) = delete;
    SignedInWorld &operator=(const SignedInWorld &) = delete;

    [[nodiscard]] QString serverTemplate() const { return _root.filePath(QStringLiteral("server")); }
    [[nodiscard]] QString homeTemplate() const { return _root.filePath(QStringLiteral("home")); }
    [[nodiscard]] QString busAddress() const { return _bus.address(); }
    [[nodiscard]] quint16 port() const { return _port; }

    // Passes over the icons earlier programs registered with the panel.
    void forgetTrayIcons() {
        while (_tray->nextItem(0)) {
        }
    }
    // Whether the next program's icon registered with the panel in time.
    [[nodiscard]] bool trayIconShown() { return _tray->nextItem(kMarkTimeoutMs).has_value(); }

private:
    void startKeyring() {
        const QDir root(_root.path());
        root.mkpath(QStringLiteral("keyring/data"));
        root.mkpath(QStringLiteral("keyring/runtime"));
        QFile::setPermissions(root.filePath(QStringLiteral("keyring/runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        useHome(env, root.filePath(QStringLiteral("keyring")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("keyring/runtime")));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), _bus.address());
        _keyring.setProcessEnvironment(env);
        _keyring.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // A bench that dies takes its secure store along.
        _keyring.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        _keyring.start(QStringLiteral("gnome-keyring-daemon"),
                       {QStringLiteral("--foreground"), QStringLiteral("--components=secrets"),
                        QStringLiteral("--unlock")});
        if (!_keyring.waitForStarted()) {
            throw std::runtime_error("gnome-keyring-daemon did not start (scripts/install-deps.sh --extras)");
        }
        _keyring.write(kKeyringPassword.toUtf8());
        // No event loop runs here: the password goes out now.
        _keyring.waitForBytesWritten();
        _keyring.closeWriteChannel();
        // Ours must own the name before anyone asks for it, or the bus starts another.
        QElapsedTimer waited;
        waited.start();
        while (!secretsOwned()) {
            if (waited.elapsed() > kMarkTimeoutMs || _keyring.state() != QProcess::Running) {
                throw std::runtime_error("the secure store did not come up");
            }
            sleepMs(50);
        }
    }

    [[nodiscard]] bool secretsOwned() const {
        QProcess ask;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), _bus.address());
        ask.setProcessEnvironment(env);
        ask.start(QStringLiteral("dbus-send"),
                  {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                   QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/"),
                   QStringLiteral("org.freedesktop.DBus.NameHasOwner"), QStringLiteral("string:org.freedesktop.secrets")});
        ask.waitForFinished();
        return ask.readAllStandardOutput().contains("boolean true");
    }

    void seed() {
        DevServerProcess server;
        if (!server.start(serverTemplate(), {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(_port)})) {
            throw std::runtime_error("the stand-in server did not start: " + server.errors().toStdString());
        }
        QProcess seeding;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        useHome(env, homeTemplate());
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), _bus.address());
        seeding.setProcessEnvironment(env);
        seeding.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        seeding.start(QStringLiteral(TAZU_SEED_PATH), {QStringLiteral("http://127.0.0.1:%1").arg(_port)});
        if (!seeding.waitForFinished(kSeedTimeoutMs) || seeding.exitCode() != 0) {
            seeding.kill();
            seeding.waitForFinished();
            throw std::runtime_error("seeding the account failed");
        }
        server.stop();
    }

    QTemporaryDir _root;
    PrivateBus _bus;
    QProcess _keyring;
    std::unique_ptr<FakeTrayWatcher> _tray;
    quint16 _port = 0;
};

std::unique_ptr<SignedInWorld> &worldSlot() {
    static std::unique_ptr<SignedInWorld> world;
    return world;
}

// Whether the signed-in world can be made here; the case is skipped if not.
bool secureStoreAt(benchmark::State &state) {
    if (QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty()) {
        tazu::bench::skipFor(state, "gnome-keyring is not installed (scripts/install-deps.sh --extras)");
        return false;
    }
    return true;
}

// Whether windows can be driven here (the case is skipped if not).
bool windowDriverAt(benchmark::State &state) {
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        tazu::bench::skipFor(state, "xdotool is not installed (scripts/install-deps.sh --extras)");
        return false;
    }
    return true;
}

SignedInWorld &world() {
    if (!worldSlot()) {
        worldSlot() = std::make_unique<SignedInWorld>();
    }
    return *worldSlot();
}

// The stand-in server of one signed-in run, on a copy of the seeded data.
class RunServer {
public:
    explicit RunServer(SignedInWorld &world) {
        copyTree(world.serverTemplate(), _data.path());
        if (!_server.start(_data.path(), {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(world.port())})) {
            throw std::runtime_error("the stand-in server did not start: " + _server.errors().toStdString());
        }
        _http = std::make_unique<ServerClient>(_server.port());
        _http->setControl(_server.controlPort(), _server.controlToken());
    }

    [[nodiscard]] ServerWork work() {
        static const QRegularExpression history(QStringLiteral("^/api/chats/\\d+/messages$"));
        const Response reply = _http->control(QStringLiteral("GET"), QStringLiteral("/control/log?since=0"));
        ServerWork work;
        for (const Json &entry : reply.body.value("entries", Json::array())) {
            ++work.requests;
            work.ms += entry.value("ms", 0.0);
            if (entry.value("method", std::string()) == "GET"
                && history.match(QString::fromStdString(entry.value("path", std::string()))).hasMatch()) {
                ++work.historyPages;
            }
        }
        return work;
    }

private:
    QTemporaryDir _data;
    DevServerProcess _server;
    std::unique_ptr<ServerClient> _http;
};

// One run of the program in a home folder of its own: empty and without a
// secure store (signed out), or a copy of the seeded one on the world's bus.
class RunningProgram {
public:
    explicit RunningProgram(SignedInWorld *signedIn = nullptr) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        useHome(env, _home.path());
        if (signedIn) {
            copyTree(signedIn->homeTemplate(), _home.path());
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), signedIn->busAddress());
        } else {
            env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        }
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
        return mark(name);
    }
    [[nodiscard]] std::optional<double> mark(const std::string &name) const {
        const auto found = _marks.find(name);
        return found == _marks.end() ? std::nullopt : std::optional<double>(found->second);
    }

    // A field of /proc/<pid>/status in MB ("VmRSS", "VmHWM").
    [[nodiscard]] double statusMb(const QByteArray &field) const {
        QFile status(QStringLiteral("/proc/%1/status").arg(_process.processId()));
        if (!status.open(QIODevice::ReadOnly)) {
            return -1;
        }
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith(field + ':')) {
                return line.mid(field.size() + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
            }
        }
        return -1;
    }
    // Processor time the program used, in seconds, counting threads that
    // ended too (a thread pool lets its idle threads go after 30 s). In
    // clock ticks: 10 ms, 0.017 % of one core over a 60 s spell.
    [[nodiscard]] double cpuSeconds() const {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(_process.processId()));
        if (!stat.open(QIODevice::ReadOnly)) {
            return -1;
        }
        const QByteArray text = stat.readAll();
        // The fields after the command's name in parentheses: utime and stime are the 12th and 13th.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(::sysconf(_SC_CLK_TCK));
    }
    // The program's shown top-level window, or 0.
    [[nodiscard]] quint32 window() const {
        return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                        QString::number(_process.processId()), QStringLiteral("--name"), QStringLiteral("^Tazu$")})
            .section(QLatin1Char('\n'), 0, 0)
            .toUInt();
    }
    // The shown window once it is mapped, or 0 when it is not mapped within
    // the time a mark may take: under load the painted mark can come first.
    [[nodiscard]] quint32 mappedWindow() {
        QElapsedTimer waited;
        waited.start();
        quint32 id = window();
        while (id == 0 && waited.elapsed() < kMarkTimeoutMs) {
            idleFor(100);
            id = window();
        }
        return id;
    }
    // Whether the shown window goes within the time a mark may take.
    [[nodiscard]] bool windowGone() {
        QElapsedTimer waited;
        waited.start();
        while (window() != 0) {
            if (waited.elapsed() > kMarkTimeoutMs) {
                return false;
            }
            idleFor(100);
        }
        return true;
    }
    // Unmaps the program's windows, as a window manager does on minimising.
    void unmapWindows() const {
        xdotool({QStringLiteral("search"), QStringLiteral("--pid"), QString::number(_process.processId()),
                 QStringLiteral(".*"), QStringLiteral("windowunmap"), QStringLiteral("%@")});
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
    [[nodiscard]] bool running() const { return _process.state() == QProcess::Running; }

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
        rss = program.statusMb("VmRSS");
        hwm = program.statusMb("VmHWM");
        state.SetIterationTime(signIn / 1000.0);
    }
    state.counters["splash_ms"] = splash;
    state.counters["sign_in_ms"] = signIn;
    state.counters["rss_mb"] = rss;
    state.counters["hwm_mb"] = hwm;
}

// A signed-in run up to its first painted chat list; the stand-in's work
// until then goes into `state`'s counters.
std::optional<double> toChatList(benchmark::State &state, RunningProgram &program, RunServer &server) {
    const std::optional<double> shown = program.waitForMark("chatList");
    if (!shown) {
        state.SkipWithError("the chat list was never painted");
        return std::nullopt;
    }
    const ServerWork work = server.work();
    state.counters["splash_ms"] = program.mark("splash").value_or(-1);
    state.counters["home_ms"] = program.mark("home").value_or(-1);
    state.counters["chat_list_ms"] = *shown;
    state.counters["server_ms"] = work.ms;
    state.counters["server_requests"] = work.requests;
    return shown;
}

// Start to the first painted chat list with its rows, and the memory held
// once it settled.
void startToChatList(benchmark::State &state) {
    if (!secureStoreAt(state)) {
        return;
    }
    SignedInWorld &signedIn = world();
    for (auto _ : state) {
        RunServer server(signedIn);
        RunningProgram program(&signedIn);
        const std::optional<double> shown = toChatList(state, program, server);
        if (!shown) {
            return;
        }
        program.idleFor(kSettleMs);
        state.counters["rss_mb"] = program.statusMb("VmRSS");
        state.counters["hwm_mb"] = program.statusMb("VmHWM");
        state.SetIterationTime(*shown / 1000.0);
    }
}

// Opens the top chat of the list (the long one) and scrolls its feed up
// until no older page comes any more; the memory held then.
void longChatToTop(benchmark::State &state) {
    if (!windowDriverAt(state) || !secureStoreAt(state)) {
        return;
    }
    SignedInWorld &signedIn = world();
    for (auto _ : state) {
        RunServer server(signedIn);
        RunningProgram program(&signedIn);
        if (!toChatList(state, program, server)) {
            return;
        }
        program.idleFor(kSettleMs);
        const quint32 window = program.mappedWindow();
        if (window == 0) {
            state.SkipWithError("the program's window was not found");
            return;
        }
        const QString id = QString::number(window);
        // The first row of the list, then the middle of the feed beside it.
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), id, QStringLiteral("160"),
                 QStringLiteral("90"), QStringLiteral("click"), QStringLiteral("1")});
        program.idleFor(kSettleMs);
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), id, QStringLiteral("640"),
                 QStringLiteral("400")});
        const int pagesBefore = server.work().historyPages;
        QElapsedTimer scrolling;
        scrolling.start();
        QElapsedTimer quiet;
        quiet.start();
        int pages = pagesBefore;
        while (quiet.elapsed() < kScrollQuietMs && scrolling.elapsed() < kScrollLimitMs && program.running()) {
            xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("40"),
                     QStringLiteral("--delay"), QStringLiteral("5"), QStringLiteral("4")});
            program.idleFor(100);
            const int now = server.work().historyPages;
            if (now != pages) {
                pages = now;
                quiet.restart();
            }
        }
        state.counters["history_pages"] = pages - pagesBefore;
        state.counters["scroll_s"] = double(scrolling.elapsed() - quiet.elapsed()) / 1000.0;
        state.counters["top_rss_mb"] = program.statusMb("VmRSS");
        state.counters["top_hwm_mb"] = program.statusMb("VmHWM");
        state.SetIterationTime(double(scrolling.elapsed()) / 1000.0);
    }
}

enum class Idle { shown, unmapped, tray };

// Processor time over the idle spell of a signed-in program with its chat
// list drawn, the window shown, unmapped or closed into the tray.
void idleCpu(benchmark::State &state, Idle how) {
    if ((how != Idle::shown && !windowDriverAt(state)) || !secureStoreAt(state)) {
        return;
    }
    SignedInWorld &signedIn = world();
    const int seconds = idleSeconds();
    double percent = -1;
    for (auto _ : state) {
        RunServer server(signedIn);
        if (how == Idle::tray) {
            signedIn.forgetTrayIcons();
        }
        RunningProgram program(&signedIn);
        if (!program.waitForMark("chatList")) {
            state.SkipWithError("the chat list was never painted");
            return;
        }
        if (how == Idle::tray) {
            // Only a window whose icon is in the panel closes into it.
            if (!signedIn.trayIconShown()) {
                state.SkipWithError("the tray icon never registered");
                return;
            }
            const quint32 window = program.mappedWindow();
            if (window == 0) {
                state.SkipWithError("the program's window was not found");
                return;
            }
            requestClose(window);
            if (!program.windowGone()) {
                state.SkipWithError("the window did not go into the tray");
                return;
            }
        } else if (how == Idle::unmapped) {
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
BENCHMARK(startToChatList)->Name("startup_to_chat_list")->UseManualTime()->Iterations(1)->Unit(
    benchmark::kMillisecond);
BENCHMARK(longChatToTop)->Name("startup_long_chat_scrolled_to_top")->UseManualTime()->Iterations(1)->Unit(
    benchmark::kSecond);
BENCHMARK_CAPTURE(idleCpu, shown, Idle::shown)
    ->Name("startup_idle_cpu_window_shown")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(idleCpu, unmapped, Idle::unmapped)
    ->Name("startup_idle_cpu_window_unmapped")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(idleCpu, tray, Idle::tray)
    ->Name("startup_idle_cpu_in_tray")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

int main(int argc, char **argv) {
    return tazu::bench::runBenchmarks<QCoreApplication>(argc, argv, [] { worldSlot().reset(); });
}
