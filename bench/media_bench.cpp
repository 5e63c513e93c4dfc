// The media store against the stand-in server over loopback TLS: a 64 MiB
// upload through MediaService::upload ("upload"), its fetch back from the
// encrypted disk cache after a clear ("cache"), and in the same run the raw
// baseline of that fetch: reading the .enc, hashing it and decrypting it
// with MediaCrypto ("raw"). Counters: max_tick_gap_ms, the largest gap
// between ticks of a 10 ms timer while the event loop uploads or fetches;
// and peak memory growth while a 200 MiB buffer is uploaded ("upload_200")
// and while CipherCache::source checks a 200 MiB entry ("source_200").
// Bars: cache <= 1.5 x raw; gap <= 50 ms; growth <= 2 x the file for the
// upload, <= 16 MiB for source.

#include "app/data/fake_secure_store.h"
#include "app/data/session_store.h"
#include "app/media/cipher_cache.h"
#include "app/media/downloads.h"
#include "app/media/media_service.h"
#include "app/prefs.h"
#include "app/state/tazu_client.h"
#include "app/support/test_home.h"
#include "crypto/bytes.h"
#include "crypto/media_crypto.h"
#include "server/support/dev_server_process.h"
#include "server/support/server_client.h"
#include "support/proc_status.h"
#include "support/run_sync.h"
#include "support/test_certs.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QSslCertificate>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>
#include "bench_main.h"

namespace tazu::test {
namespace {

const qsizetype kFile = bench::sized(64LL << 20, 1LL << 20);
const qsizetype kLarge = bench::sized(200LL << 20, 2LL << 20);

// The largest gap between ticks of a 10 ms timer while it runs.
class TickWatch final {
public:
    // The timer fires only while this thread's event loop runs, so a long blocking step delays the
    // next tick and shows up as a gap: 80 ms of blocking between two ticks records at least 80.
    // The lambda needs no context object because the timer is a member and ends with the watch.
    TickWatch() {
        _timer.setInterval(10);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            // restart() returns the milliseconds since the previous tick and begins the next
            // interval in one step; for the first tick it counts from the constructor.
            _maxGap = std::max(_maxGap, _clock.restart());
        });
        _clock.start();
        _timer.start();
    }
    [[nodiscard]] double maxGapMs() const { return static_cast<double>(_maxGap); }

private:
    QTimer _timer;
    QElapsedTimer _clock;
    qint64 _maxGap = 0;
};

// Two accounts in one direct chat on a stand-in server with TLS.
class World {
public:
    // The order is binding: the server reads its certificate and key from files, so they are
    // written first, and the clients register over the port that the started server reports.
    World() : _home(_dir.filePath(QStringLiteral("home"))) {
        const TlsIdentity identity = _ca.issueServer();
        write(_dir.filePath(QStringLiteral("cert.pem")), identity.certificatePem);
        write(_dir.filePath(QStringLiteral("key.pem")), identity.keyPem);
        if (!_server.start(_dir.filePath(QStringLiteral("data")),
                           {QStringLiteral("--tls-cert"), _dir.filePath(QStringLiteral("cert.pem")),
                            QStringLiteral("--tls-key"), _dir.filePath(QStringLiteral("key.pem")),
                            QStringLiteral("--media-limit"), QString::number(4LL << 30)})) {
            std::fprintf(stderr, "server: %s\n", qUtf8Printable(_server.errors()));
            // Nothing here can be measured without the server, so the program ends after printing
            // its errors.
            std::abort();
        }
        alice = client(QStringLiteral("alice"));
        bob = client(QStringLiteral("bobby"));
        ServerClient http(_server.port(), QStringLiteral("https"));
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        // The plain HTTP client has to be given the test authority as well, or its TLS handshake
        // would reject the server's certificate.
        ssl.setCaCertificates(QSslCertificate::fromData(_ca.certificatePem(), QSsl::Pem));
        http.setSslConfiguration(ssl);
        const QString token = runSync(alice->sessionStore().load())->token;
        // The direct chat is opened with Alice's stored token and Bob's user id, both there only
        // because registration has finished. A reply without an id leaves chat at 0.
        chat = http.call(QStringLiteral("POST"), QStringLiteral("/api/chats/direct"),
                         Json{{"peerId", bob->me()->user.id}}, token)
                   .body.value("id", qint64(0));
    }

    // Runs the event loop until the upload has ended, which is what lets a TickWatch in the caller
    // tick. Both progress callbacks do nothing.
    MediaRef upload(TazuClient &from, const QByteArray &bytes) {
        return runSync(from.media().upload(chat, bytes, MediaRef{}, [](double) {}, [](const UploadProgress &) {}));
    }
    // Rebuilds the path of a cached file by hand, so it has to follow the disk cache's layout; if
    // the two differ, the raw benchmark finds no file and is skipped.
    [[nodiscard]] static QString encOf(TazuClient &client, const QString &id) {
        return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
               QStringLiteral("/encrypted-media/") + client.media().downloads()->key() + QLatin1Char('/') + id +
               QStringLiteral(".enc");
    }

    std::unique_ptr<TazuClient> alice;
    std::unique_ptr<TazuClient> bob;
    qint64 chat = 0;

private:
    static void write(const QString &path, const QByteArray &bytes) {
        QFile file(path);
        // A short write counts as a failure too, since the server would otherwise start with a
        // truncated certificate or key.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            std::abort();
        }
    }
    // Each client gets its own settings file and secure store, so two accounts can be signed in
    // within one process without sharing a session.
    std::unique_ptr<TazuClient> client(const QString &name) {
        auto prefs = std::make_unique<Prefs>(
            std::make_unique<QSettings>(_dir.filePath(name + QStringLiteral(".ini")), QSettings::IniFormat));
        auto made = std::make_unique<TazuClient>(std::move(prefs), _ca.certificatePem(),
                                                 std::make_unique<FakeSecureStore>());
        runSync(made->registerAccount(QStringLiteral("https://127.0.0.1:%1").arg(_server.port()), name, name,
                                      name + QStringLiteral("-password")));
        return made;
    }

    // Must stay ahead of _home, whose initial path is taken from it: members are built in the
    // order of their declaration.
    QTemporaryDir _dir;
    TestHome _home;
    TestCa _ca;
    DevServerProcess _server;
};

// Made on first use, gone before the application object.
std::unique_ptr<World> &shared() {
    // Holding a pointer instead of a plain static World lets main destroy it at a chosen moment;
    // an ordinary static would live until after main returns.
    static std::unique_ptr<World> made;
    return made;
}

// A call after the reset in main would start a second server and register both accounts again.
World &world() {
    if (!shared()) {
        shared() = std::make_unique<World>();
    }
    return *shared();
}

void BM_MediaUpload(benchmark::State &state) {
    World &w = world();
    const QByteArray bytes = randomBytes(kFile);
    double gap = 0;
    for (auto _ : state) {
        // A new watch per iteration leaves the time between iterations out of the gap; the largest
        // value over all iterations is reported.
        TickWatch ticks;
        benchmark::DoNotOptimize(w.upload(*w.alice, bytes));
        gap = std::max(gap, ticks.maxGapMs());
    }
    state.SetBytesProcessed(state.iterations() * kFile);
    state.counters["max_tick_gap_ms"] = gap;
}
// Wall time is reported because much of an upload is spent waiting for the server process, which
// this thread's CPU time does not show.
BENCHMARK(BM_MediaUpload)->Name("upload")->Unit(benchmark::kMillisecond)->Iterations(tazu::bench::sized(3, 1))->UseRealTime();

// Uploads once as Alice and fetches as Bob, which puts the encrypted file into Bob's disk cache.
// The cache and raw benchmarks both use this entry, so their times are for the same bytes.
MediaRef &cachedRef() {
    static MediaRef ref = [] {
        World &w = world();
        const MediaRef uploaded = w.upload(*w.alice, randomBytes(kFile));
        (void)runSync(w.bob->media().fetch(uploaded));
        return uploaded;
    }();
    return ref;
}

void BM_MediaCache(benchmark::State &state) {
    World &w = world();
    // Called before the loop, so the upload and first fetch behind it are not timed, whichever
    // benchmark runs first.
    const MediaRef ref = cachedRef();
    double gap = 0;
    for (auto _ : state) {
        // Without this, a later iteration could be answered from what the previous fetch left in
        // memory instead of the encrypted file. The clear itself is inside the timed part.
        w.bob->media().clear();
        TickWatch ticks;
        benchmark::DoNotOptimize(runSync(w.bob->media().fetch(ref)));
        gap = std::max(gap, ticks.maxGapMs());
    }
    state.SetBytesProcessed(state.iterations() * kFile);
    state.counters["max_tick_gap_ms"] = gap;
}
BENCHMARK(BM_MediaCache)->Name("cache")->Unit(benchmark::kMillisecond)->Iterations(tazu::bench::sized(5, 1))->UseRealTime();

void BM_MediaRaw(benchmark::State &state) {
    World &w = world();
    const MediaRef ref = cachedRef();
    const QString path = World::encOf(*w.bob, ref.id);
    for (auto _ : state) {
        // Opened anew in each iteration, so reading is timed together with hashing and decrypting.
        // If this takes 100 ms, the bar for the cache benchmark is 150 ms.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            state.SkipWithError("no cache file");
            return;
        }
        const QByteArray cipher = file.readAll();
        const QByteArray hash = QCryptographicHash::hash(cipher, QCryptographicHash::Sha256);
        benchmark::DoNotOptimize(hash);
        benchmark::DoNotOptimize(MediaCrypto::decrypt(cipher, ref.key));
    }
    state.SetBytesProcessed(state.iterations() * kFile);
}
BENCHMARK(BM_MediaRaw)->Name("raw")->Unit(benchmark::kMillisecond)->Iterations(tazu::bench::sized(5, 1))->UseRealTime();

void BM_UploadMemory(benchmark::State &state) {
    World &w = world();
    for (auto _ : state) {
        QByteArray bytes = randomBytes(kLarge);
        // Taken after the buffer is filled, so the 200 MiB being uploaded belong to the starting
        // level and the growth counts only what the upload adds.
        const qint64 before = resetPeakRss();
        benchmark::DoNotOptimize(w.upload(*w.alice, bytes));
        const qint64 growth = statusKb("VmHWM:") - before;
        state.counters["growth_mib"] = static_cast<double>(growth) / 1024.0;
        // VmHWM, the peak resident size, is in KiB and kLarge in bytes, hence the factor: a growth
        // of 409,600 KiB for 200 MiB gives 2.0 here and 400 in growth_mib.
        state.counters["growth_per_file"] = static_cast<double>(growth) * 1024.0 / static_cast<double>(kLarge);
        w.alice->media().clear();
    }
}
BENCHMARK(BM_UploadMemory)->Name("upload_200")->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_SourceMemory(benchmark::State &state) {
    World &w = world();
    const std::shared_ptr<CipherCache> cache = w.bob->media().cipherCache();
    // No upload or MediaRef is needed: the entry is put into the cache directly, and source() is
    // asked for the same id.
    const QString id = QString(32, QLatin1Char('b'));
    {
        // The inner block frees this buffer before the peak is reset, so it is not part of the
        // level that the growth is measured from.
        const QByteArray cipher = randomBytes(kLarge);
        runSync(cache->put(id, cipher, w.chat));
    }
    for (auto _ : state) {
        const qint64 before = resetPeakRss();
        benchmark::DoNotOptimize(runSync(cache->source(id)));
        state.counters["growth_mib"] = static_cast<double>(statusKb("VmHWM:") - before) / 1024.0;
    }
}
BENCHMARK(BM_SourceMemory)->Name("source_200")->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
} // namespace tazu::test

int main(int argc, char **argv) {
    // The callback destroys the server and clients if a benchmark made them; when a filter ran
    // none that need them, the pointer is empty and the reset does nothing.
    return tazu::bench::runBenchmarks<QCoreApplication>(argc, argv, [] { tazu::test::shared().reset(); });
}
