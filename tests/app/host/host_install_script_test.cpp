/*
 * Builds install scripts, runs them on a stage of stub commands and judges each run by its exit
 * code, its last output line, the calls the stubs recorded and the .env file left behind. The
 * fixture owns one stage, so files, answers and recorded calls carry over from run to run inside a
 * test, and a stub's answer has to be set before the run that needs it. Other tests look at the
 * script as text: its syntax, its quoting, and the refusal to build one that holds the SSH
 * password or ends in an odd address.
 */
#include "app/host/host_install_script.h"

#include "app/host/host_target.h"
#include "fixtures/host_stubs/host_stubs.h"
#include "util/error.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

// Addresses only the stub curl knows; nothing here goes near a network.
const HostInstallConfig kInstallConfig{QStringLiteral("https://git.invalid/tazu-server.git"),
                                QStringLiteral("https://engine.invalid/install.sh"),
                                {}, // set from the engine script below
                                QStringLiteral("https://ip.invalid/")};
const QString kPublicIp = QStringLiteral("198.51.100.7");

HostTarget target(const QString &server, const QString &domain = {}) {
    return HostTarget::parse(domain, server, QStringLiteral("deploy"));
}

// The digest is taken from the bytes given here, so a mismatch is staged by passing other bytes
// than the stub curl serves. Tests that leave the docker stub in place never compare the digest
// and pass a plain "x".
HostInstallConfig configFor(const QByteArray &engineScript) {
    HostInstallConfig config = kInstallConfig;
    config.engineSha256 =
        QString::fromLatin1(QCryptographicHash::hash(engineScript, QCryptographicHash::Sha256).toHex());
    return config;
}

// Runs a program on a file: its exit code and what it printed.
int check(const QString &program, const QStringList &args, QString *output) {
    QProcess process;
    // bash and shellcheck do not write to the same channel, so both are merged to show the
    // findings in the failure message.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    // False covers a program that did not start as well as one still running after a minute. The
    // -1 can't be taken for success, but `output` is then left as it was.
    if (!process.waitForFinished(60000)) {
        return -1;
    }
    *output = QString::fromUtf8(process.readAll());
    return process.exitCode();
}

// Skipping empty parts matters because output ends in a line feed: "a\nb\n" gives "b", not an
// empty last line. With no output at all the result is a null string, which compares equal to an
// empty one.
QString lastLine(const QString &output) {
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.last();
}

// A file that can't be opened reads as a null string, so a comparison with expected text simply
// fails.
QString readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Each test has its own stage of stubs, where its script runs for real.
class HostInstallScript : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no script is started on a stage
    // that was not set up.
    void SetUp() override {
        ASSERT_TRUE(_stubs.isValid());
        // The answer ends in a line feed as a web service's would; the exact .env comparisons
        // below show that it does not end up in the address list.
        _stubs.answer(kInstallConfig.ipService, kPublicIp.toUtf8() + '\n');
    }

    // These runs pass no SSH password: they are about what the script does, and the leak check has
    // its own test.
    HostStubs::Run run(const HostTarget &t, const HostInstallConfig &config = configFor("x")) {
        return _stubs.run(buildHostInstallScript(t, {}, config));
    }
    // Read from disk at each call, so it shows the state after the latest run.
    [[nodiscard]] QString env() const { return readFile(_stubs.home() + QStringLiteral("/tazu/.env")); }
    [[nodiscard]] QString src() const { return _stubs.home() + QStringLiteral("/tazu/src"); }

    HostStubs _stubs;
};

// The script's text depends on whether a domain is given, so both forms are checked.
TEST_F(HostInstallScript, PassesBashAndShellcheckWithAndWithoutADomain) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString shellcheck = QStandardPaths::findExecutable(QStringLiteral("shellcheck"));
    ASSERT_FALSE(shellcheck.isEmpty()) << "scripts/install-deps.sh installs shellcheck";
    for (const QString &domain : {QString(), QStringLiteral("chat.example.org")}) {
        const QString path = dir.filePath(domain.isEmpty() ? QStringLiteral("plain.sh") : QStringLiteral("domain.sh"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(buildHostInstallScript(target(QStringLiteral("203.0.113.5"), domain), {}, configFor("x")).toUtf8());
        // Closing flushes the buffered text; without it the two programs could read an empty or
        // cut file.
        file.close();
        QString output;
        // With -n bash only parses the file, so nothing is installed here.
        EXPECT_EQ(check(QStringLiteral("bash"), {QStringLiteral("-n"), path}, &output), 0) << output.toStdString();
        // shellcheck exits with a non-zero code for a mere style note too, so the script has to be
        // free of findings.
        EXPECT_EQ(check(shellcheck, {path}, &output), 0) << output.toStdString();
    }
}

TEST_F(HostInstallScript, QuotesEveryValueAndWritesOnlyLineFeeds) {
    // A single quote can't stand inside single quotes. The quoting closes them, adds the quote in
    // double quotes and opens them again: a'b becomes 'a', "'" and 'b' written together.
    EXPECT_EQ(_q(QStringLiteral("a'b")), QStringLiteral("'a'\"'\"'b'"));
    // Between single quotes the shell expands nothing, so the substitution, the backticks, the
    // backslash and the double quote go in unchanged.
    EXPECT_EQ(_q(QStringLiteral("$(reboot) `x` \\ \"")), QStringLiteral("'$(reboot) `x` \\ \"'"));
    // The form lets no such host through; the quoting holds all the same.
    HostTarget odd = target(QStringLiteral("203.0.113.5"), QStringLiteral("chat.example.org"));
    // Assigned directly because parse throws on a quote. The domain supplies the result address,
    // so this host does not trip the address check and the script is still built.
    odd.host = QStringLiteral("a'b");
    const QString script = buildHostInstallScript(odd, {}, configFor("x"));
    // The line feeds on both sides pin the whole line, so nothing may stand before the name or
    // after the closing quote.
    EXPECT_TRUE(script.contains(QStringLiteral("\nCERT_HOST='a'\"'\"'b'\n")));
    EXPECT_TRUE(script.contains(QStringLiteral("\nDOMAIN='chat.example.org'\n")));
    // bash does not treat a carriage return as a line end: it would become part of the last word
    // on each line.
    EXPECT_FALSE(script.contains(QLatin1Char('\r')));
    EXPECT_TRUE(script.startsWith(QStringLiteral("#!/usr/bin/env bash\n")));
    // The ready line comes last, so it is printed only when everything before it went through.
    EXPECT_TRUE(script.endsWith(QStringLiteral("\n\necho 'TAZU_READY https://chat.example.org'\n")));
}

TEST_F(HostInstallScript, RefusesAPasswordOnlyWhenItIsLongAndLeaksFromTheScript) {
    const HostTarget plain = target(QStringLiteral("203.0.113.5"));
    // The thirteen-letter user name contains the twelve-letter password tried below.
    const HostTarget named = HostTarget::parse({}, QStringLiteral("203.0.113.5"), QStringLiteral("administrator"));
    // An empty result means the script was built. Only StateError is turned into text; another
    // exception would leave the lambda and fail the test.
    const auto refused = [](const HostTarget &t, const QString &password) {
        try {
            (void)buildHostInstallScript(t, password, configFor("x"));
            return QString();
        } catch (const StateError &error) {
            return error.message();
        }
    };
    // Fixed text of every script, eleven and twelve characters long.
    EXPECT_EQ(refused(plain, QStringLiteral("pipefail\nex")), QString()) << "11 characters are not searched";
    // Three, one, four, one and three characters make twelve, the shortest length that is
    // searched, and the script does contain this text.
    EXPECT_EQ(refused(plain, QStringLiteral("set -euo pip")), QStringLiteral("Скрипт установки содержит пароль SSH"));
    // Twelve characters as well, but they are part of the user name, so finding them in the script
    // says nothing about a leaked password.
    EXPECT_EQ(refused(named, QStringLiteral("administrato")), QString()) << "what the user typed elsewhere";
    // Long enough to be searched, and built because the text occurs nowhere.
    EXPECT_EQ(refused(plain, QStringLiteral("a password nowhere")), QString());
}

TEST_F(HostInstallScript, RefusesAnUnusualResultAddress) {
    // Characters with a meaning to a shell or a reader of the log line are refused, as is anything
    // other than https with something after the scheme.
    const std::vector<std::pair<const char *, QString>> cases = {
        {"a blank", QStringLiteral("https://a b")},       {"a double quote", QStringLiteral("https://a\"b")},
        {"a single quote", QStringLiteral("https://a'b")}, {"a backslash", QStringLiteral("https://a\\b")},
        {"a backtick", QStringLiteral("https://a`b")},    {"a control character", QStringLiteral("https://a\tb")},
        {"the scheme alone", QStringLiteral("https://")},  {"another scheme", QStringLiteral("http://example.com")},
    };
    for (const auto &[name, url] : cases) {
        EXPECT_FALSE(_plainHttps(url)) << name;
    }
    // Brackets, colons and a port belong to a usual IPv6 address and must pass.
    EXPECT_TRUE(_plainHttps(QStringLiteral("https://[2001:db8::1]:8443")));
    // Hex digits and colons pass the form's check but make no address.
    HostTarget broken = target(QStringLiteral("203.0.113.5"));
    // With no domain the result address is made from the host, so this value is caught when the
    // address is checked and the error names httpsUrl, not the host.
    broken.host = QStringLiteral(":::::");
    try {
        (void)buildHostInstallScript(broken, {}, configFor("x"));
        // Reached only when nothing was thrown; without it a script built from the bad host would
        // pass the test.
        ADD_FAILURE() << "built";
    } catch (const ArgumentError &error) {
        EXPECT_EQ(error.name(), QStringLiteral("httpsUrl"));
        EXPECT_EQ(error.message(), QStringLiteral("необычный адрес результата"));
    }
}

TEST_F(HostInstallScript, RunTwiceUpdatesTheCloneAndKeepsOneCertificateLine) {
    ASSERT_TRUE(QDir().mkpath(_stubs.home() + QStringLiteral("/tazu")));
    QFile seeded(_stubs.home() + QStringLiteral("/tazu/.env"));
    ASSERT_TRUE(seeded.open(QIODevice::WriteOnly));
    // An unrelated setting that is there before the first run, to show that the script edits the
    // file and does not replace it.
    seeded.write("TAZU_SECRET=kept\n");
    seeded.close();

    const HostTarget t = target(QStringLiteral("203.0.113.5"));
    for (int round = 1; round <= 2; ++round) {
        // The home folder stays while the call list is emptied, so the second round meets the
        // first one's clone but is judged by its own calls.
        _stubs.clearCalls();
        const auto result = run(t);
        // A fatal check, since the second round means nothing if the first did not finish.
        ASSERT_EQ(result.exitCode, 0) << round << ' ' << result.err.toStdString();
        EXPECT_EQ(lastLine(result.out), QStringLiteral("TAZU_READY https://203.0.113.5"));
        const QStringList calls = _stubs.calls();
        // Comparing with the round checks presence and absence at once: the clone must happen in
        // round 1 and must not in round 2, and the other way round for fetch and pull.
        EXPECT_EQ(calls.contains(QStringLiteral("git clone %1 %2").arg(kInstallConfig.repo, src())), round == 1);
        EXPECT_EQ(calls.contains(QStringLiteral("git -C %1 fetch origin").arg(src())), round == 2);
        // With --ff-only git stops when the histories have parted and makes no merge commit on the
        // server.
        EXPECT_EQ(calls.contains(QStringLiteral("git -C %1 pull --ff-only origin main").arg(src())), round == 2);
        // contains compares whole entries, so the blank at the end, where no arguments follow, is
        // part of the expected text.
        EXPECT_TRUE(calls.contains(QStringLiteral("deploy remote-up.sh "))) << calls.join(u'\n').toStdString();
        EXPECT_TRUE(calls.contains(
            QStringLiteral("deploy make-dev-cert.sh %1/tazu/data/certs --missing").arg(_stubs.home())));
        EXPECT_TRUE(calls.contains(QStringLiteral("docker compose --project-directory %1/tazu -f "
                                                  "%2/deploy/docker-compose.yml exec -T web nginx -s reload")
                                       .arg(_stubs.home(), src())));
        // An exact comparison of the file: a second certificate line in round 2, or a lost secret,
        // would show here. The host's own address comes first, then the one the address service
        // gave.
        EXPECT_EQ(env(), QStringLiteral("TAZU_SECRET=kept\nTAZU_CERT_EXTRA=203.0.113.5 198.51.100.7\n")) << round;
    }
}

TEST_F(HostInstallScript, AnIpv6HostLeavesOnlyThePublicIpv4) {
    // 2222 is the SSH port: it must not turn up in the https address below.
    const auto result = run(target(QStringLiteral("[2001:db8::1]:2222")));
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    // No .env was seeded, so the script creates it. The IPv6 host is left out of the line.
    EXPECT_EQ(env(), QStringLiteral("TAZU_CERT_EXTRA=198.51.100.7\n"));
    EXPECT_EQ(lastLine(result.out), QStringLiteral("TAZU_READY https://[2001:db8::1]"));
}

TEST_F(HostInstallScript, ADomainGetsItsCertificateAndNoAddressLine) {
    const auto result = run(target(QStringLiteral("203.0.113.5"), QStringLiteral("chat.example.org")));
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(_stubs.calls().contains(QStringLiteral("deploy get-cert.sh chat.example.org")));
    // The certificate is issued for the name, so no addresses have to be added to it.
    EXPECT_FALSE(env().contains(QStringLiteral("TAZU_CERT_EXTRA")));
    EXPECT_EQ(lastLine(result.out), QStringLiteral("TAZU_READY https://chat.example.org"));
}

TEST_F(HostInstallScript, TheEngineInstallerRunsOnlyWithItsDigest) {
    // With the docker command gone the script has to fetch and run the engine's installer.
    _stubs.remove(QStringLiteral("docker"));
    // Created by the installer itself, so its existence proves that the fetched file was run.
    const QString marker = _stubs.state() + QStringLiteral("/engine-ran");
    // The engine's installer puts docker in place, as the real one would.
    const QByteArray engine = QStringLiteral("touch '%1'\ncp '%2' '%3'\n")
                                  .arg(marker, HostStubs::stubSource(QStringLiteral("docker")),
                                       _stubs.stubPath(QStringLiteral("docker")))
                                  .toUtf8();
    // Both runs are served these same bytes; only the digest each one expects differs.
    _stubs.answer(kInstallConfig.engineScript, engine);

    const auto wrong = run(target(QStringLiteral("203.0.113.5")), configFor(engine + "changed"));
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_TRUE(wrong.err.contains(QStringLiteral("контрольной суммой"))) << wrong.err.toStdString();
    EXPECT_FALSE(QFile::exists(marker)) << "a file with another digest never runs";
    EXPECT_FALSE(wrong.out.contains(QStringLiteral("TAZU_READY")));

    // Goes on from the stage the refused run left: docker is still absent, so the installer is
    // needed again and this time its digest fits.
    const auto right = run(target(QStringLiteral("203.0.113.5")), configFor(engine));
    ASSERT_EQ(right.exitCode, 0) << right.err.toStdString();
    EXPECT_TRUE(QFile::exists(marker));
    const QStringList calls = _stubs.calls();
    // Only the beginning is compared because the path of the fetched file is not known here. The
    // -n makes sudo fail instead of asking for a password.
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const QString &call) {
        return call.startsWith(QStringLiteral("sudo -n sh "));
    })) << calls.join(u'\n').toStdString();
}

// Each case spoils one precondition and expects exit code 1, its own message on the error stream
// and no ready line.
TEST_F(HostInstallScript, RefusalsEndTheRunWithTheirMessage) {
    struct Case {
        const char *name;
        std::function<void(HostStubs &)> prepare;
        QString message;
    };
    const std::vector<Case> cases = {
        {"a source folder that is no clone",
         [](HostStubs &stubs) { QDir().mkpath(stubs.home() + QStringLiteral("/tazu/src")); },
         QStringLiteral("есть, но это не клон Tazu. Уберите её и повторите.")},
        {"a sudo that wants a password", [](HostStubs &stubs) { stubs.set(QStringLiteral("sudo-refuses")); },
         QStringLiteral("Нужны права root или sudo без пароля: пароль SSH в скрипт не передаётся.")},
        {"a repository without its deploy script", [](HostStubs &stubs) { stubs.set(QStringLiteral("no-remote-up")); },
         QStringLiteral("В репозитории нет deploy/remote-up.sh")},
    };
    for (const auto &c : cases) {
        // A new stage for each case, because a flag or folder set on the fixture's own stage would
        // still be there for the next one.
        HostStubs stubs;
        ASSERT_TRUE(stubs.isValid());
        c.prepare(stubs);
        const auto result = stubs.run(buildHostInstallScript(target(QStringLiteral("203.0.113.5")), {}, configFor("x")));
        EXPECT_EQ(result.exitCode, 1) << c.name;
        EXPECT_TRUE(result.err.contains(c.message)) << c.name << ": " << result.err.toStdString();
        // Whoever reads the log takes the ready line as the sign of success, so a refused run must
        // not print it.
        EXPECT_FALSE(result.out.contains(QStringLiteral("TAZU_READY"))) << c.name;
    }
}

} // namespace
} // namespace tazu::test
