#include "app/support/client_world.h"

#include "app/prefs.h"
#include "app/support/test_files.h"
#include "crypto/login_keys.h"
#include "support/run_sync.h"
#include "util/detached.h"

#include <QSettings>
#include <QSslCertificate>

#include <cstdio>

namespace tazu::test {

const SigningKeyPair &testReleaseKey() {
    // Made at first use and then shared, so what signs a manifest matches the public half in
    // fastTimings().
    static const SigningKeyPair key = SigningKeyPair::generate();
    return key;
}

void ClientWorld::SetUp() {
    ASSERT_TRUE(_dir.isValid());
    _home = std::make_unique<TestHome>(_dir.filePath(QStringLiteral("home")));
    QStringList args;
    if (_tls) {
        _ca = std::make_unique<TestCa>();
        const TlsIdentity identity = _ca->issueServer();
        const QString cert = _dir.filePath(QStringLiteral("server.crt"));
        const QString key = _dir.filePath(QStringLiteral("server.key"));
        ASSERT_TRUE(writeFile(cert, identity.certificatePem) && writeFile(key, identity.keyPem));
        args = {QStringLiteral("--tls-cert"), cert, QStringLiteral("--tls-key"), key};
    }
    args += _serverArgs;
    ASSERT_TRUE(_server.start(_dir.filePath(QStringLiteral("data")), args)) << _server.errors().toStdString();
    _http = std::make_unique<ServerClient>(_server.port(), _tls ? QStringLiteral("https") : QStringLiteral("http"));
    if (_tls) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        // Replaces the system's CA list, so this HTTP client trusts the test CA alone; open()
        // hands the same CA to the clients.
        ssl.setCaCertificates(QSslCertificate::fromData(_ca->certificatePem(), QSsl::Pem));
        _http->setSslConfiguration(ssl);
    }
    _http->setControl(_server.controlPort(), _server.controlToken());
}

void ClientWorld::TearDown() {
    for (auto &s : _slots) {
        close(*s);
    }
    // Asked before stop(), and printed only for a failed test.
    if (HasFailure()) {
        std::fprintf(stderr, "server: %s\n", qUtf8Printable(_server.errors()));
    }
    _server.stop();
    _home.reset();
}

QString ClientWorld::url() const {
    return QStringLiteral("%1://127.0.0.1:%2").arg(_tls ? QStringLiteral("https") : QStringLiteral("http")).arg(_server.port());
}

QString ClientWorld::home() const {
    return _home->path();
}

ClientTimings ClientWorld::fastTimings() {
    ClientTimings timings;
    for (auto &delay : timings.net.reconnect) {
        delay = std::chrono::milliseconds(50);
    }
    timings.e2e.historyFlush = std::chrono::milliseconds(20);
    timings.accountChangeFlush = std::chrono::milliseconds(1500);
    timings.typing = TypingTimings{std::chrono::milliseconds(400), std::chrono::milliseconds(1200),
                                   std::chrono::milliseconds(100)};
    timings.drafts.save = std::chrono::milliseconds(50);
    // The fewest rounds allowed, so registering stays quick.
    timings.registrationIterations = LoginKeys::minIterations;
    timings.update.publicKey = testReleaseKey().publicKey();
    return timings;
}

ClientSlot &ClientWorld::slot() {
    // Held by pointer, so a returned slot reference stays valid as the vector grows. The number is
    // the count so far: settings-0.ini, then settings-1.ini.
    auto made = std::make_unique<ClientSlot>();
    made->settingsPath = _dir.filePath(QStringLiteral("settings-%1.ini").arg(_slots.size()));
    _slots.push_back(std::move(made));
    return *_slots.back();
}

TazuClient &ClientWorld::open(ClientSlot &slot, bool restore, const ClientTimings &timings) {
    // Two clients must not share the slot's stores, so the last one goes first; references to it
    // or its models end here.
    close(slot);
    auto prefs = std::make_unique<Prefs>(std::make_unique<QSettings>(slot.settingsPath, QSettings::IniFormat));
    std::optional<QByteArray> devCa;
    if (_ca) {
        devCa = _ca->certificatePem();
    }
    slot.client = std::make_unique<TazuClient>(std::move(prefs), devCa,
                                               std::make_unique<SharedSecureStore>(slot.secure), timings);
    if (restore) {
        // Not awaited: open() returns with the restore still under way.
        startDetached(slot.client->restore(), QStringLiteral("вход"));
    }
    return *slot.client;
}

void ClientWorld::close(ClientSlot &slot) {
    if (slot.client) {
        slot.client.reset();
        settleEvents(150);
    }
}

TazuClient &ClientWorld::registered(ClientSlot &s, const QString &username, const ClientTimings &timings) {
    TazuClient &client = open(s, false, timings);
    // The name is also the display name, and the password adds a suffix: alice gives
    // alice-password.
    runSync(client.registerAccount(url(), username, username, username + QStringLiteral("-password")));
    return client;
}

Json ClientWorld::log(qint64 since) {
    const Response reply = _http->control(QStringLiteral("GET"), QStringLiteral("/control/log?since=%1").arg(since));
    EXPECT_EQ(reply.status, 200) << reply.raw.toStdString();
    return reply.body.value("entries", Json::array());
}

// The path must match in full, so version.json does not count version.json.sig. A userId of 0
// takes entries of any user.
int ClientWorld::count(const Json &entries, const QString &method, const QString &path, qint64 userId) {
    int n = 0;
    for (const Json &entry : entries) {
        if (entry.value("method", std::string()) == method.toStdString() &&
            entry.value("path", std::string()) == path.toStdString() &&
            (userId == 0 || entry.value("userId", qint64(0)) == userId)) {
            ++n;
        }
    }
    return n;
}

void ClientWorld::control(const QString &path, const Json &body) {
    const Response reply = _http->control(QStringLiteral("POST"), path, body);
    ASSERT_EQ(reply.status, 200) << reply.raw.toStdString();
}

} // namespace tazu::test
