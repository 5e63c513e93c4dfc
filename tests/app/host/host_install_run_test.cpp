/*
 * Checks a server installation over SSH, from the refusals before any connection to the reading of
 * how the script ended. The first tests need no SSH server: they check the default limits, use
 * input that is turned down early, or aim at a closed port. The others share a fixture that starts
 * a loopback sshd and passes a script to runHostScript, with a key check that gives a prepared
 * answer and a log collected in a string. A test calls start() before target() or run(), since
 * both need the port, and then compares the result, the log and the fingerprints asked about.
 */
#include "app/host/host_install_run.h"

#include "app/host/host_install_script.h"
#include "app/host/host_target.h"
#include "fixtures/host_stubs/host_stubs.h"
#include "fixtures/loopback_sshd/loopback_sshd.h"

#include <QCoroTask>
#include <QDir>

#include <gtest/gtest.h>

#include <memory>

namespace tazu::test {
namespace {

using namespace std::chrono_literals;

const QString kHidden = QStringLiteral("••••");
// Names under .invalid are reserved and never resolve, so a download that slipped past the stubs
// could not reach a real host.
const HostInstallConfig kConfig{QStringLiteral("https://git.invalid/tazu-server.git"),
                                QStringLiteral("https://engine.invalid/install.sh"),
                                QStringLiteral("0000000000000000000000000000000000000000000000000000000000000000"),
                                QStringLiteral("https://ip.invalid/")};

// What the user was shown and answered.
struct KeyAnswers {
    bool accept = true;
    QStringList seen;
};

// A plain function with arguments by value, so that the coroutine frame owns them. Captures of a
// lambda coroutine would live in the lambda object, which may be gone when the coroutine resumes.
QCoro::Task<bool> answerKey(std::shared_ptr<KeyAnswers> answers, QString fingerprint) {
    answers->seen << fingerprint;
    co_return answers->accept;
}

// Shorter limits so that a hanging run fails soon, for example 60 s for the command instead of
// 1200 s. The close limit keeps its default.
HostRunTimings quick() {
    HostRunTimings timings;
    timings.command = 60s;
    timings.streams = 10s;
    timings.connect = 10s;
    timings.answer = 20s;
    return timings;
}

TEST(HostInstallStart, TheLimitsAreTheProductionOnes) {
    const HostRunTimings timings;
    // 1200 s is the 20 minutes that the timeout messages name in fixed words, so the limit and
    // those texts have to change together.
    EXPECT_EQ(timings.command, 1200s);
    EXPECT_EQ(timings.streams, 20s);
    EXPECT_EQ(timings.close, 5s);
}

TEST(HostInstallStart, NoPasswordAndABuilderRefusalEndTheRunBeforeAnyConnection) {
    int asked = 0;
    QString log;
    const HostKeyCheck check = [&asked](QString fingerprint) {
        ++asked;
        return answerKey(std::make_shared<KeyAnswers>(), std::move(fingerprint));
    };
    const HostLogOut out = [&log](const QString &piece) { log += piece; };
    // Nothing listens on port 1; a run that tried to connect would say so.
    const HostTarget target = HostTarget::parse({}, QStringLiteral("127.0.0.1:1"), QStringLiteral("deploy"));
    HostInstallResult result = QCoro::waitFor(installOwnServer(check, out, {}, target));
    EXPECT_EQ(result.message, QStringLiteral("Укажите пароль SSH"));
    HostTarget broken = target;
    // The host is set directly, past HostTarget::parse, so that the bad value reaches the script
    // builder. This run has a password and so gets beyond the first refusal.
    broken.host = QStringLiteral(":::::");
    result = QCoro::waitFor(installOwnServer(check, out, QStringLiteral("pw"), broken));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, QStringLiteral("необычный адрес результата"));
    EXPECT_EQ(asked, 0);
    // An empty log shows that no connection was tried, as an attempt first writes the "Подключаюсь
    // к" line.
    EXPECT_EQ(log, QString());
}

TEST(HostInstallStart, AClosedPortCannotBeConnectedTo) {
    QString log;
    const HostKeyCheck check = [](QString fingerprint) {
        return answerKey(std::make_shared<KeyAnswers>(), std::move(fingerprint));
    };
    const HostLogOut out = [&log](const QString &piece) { log += piece; };
    const HostTarget target = HostTarget::parse({}, QStringLiteral("127.0.0.1:1"), QStringLiteral("deploy"));
    const HostInstallResult result = QCoro::waitFor(runHostScript(check, out, QStringLiteral("pw"), target, {}, quick()));
    EXPECT_EQ(result.message, QStringLiteral("Не удалось подключиться по SSH"));
    EXPECT_EQ(log, QStringLiteral("Подключаюсь к deploy@127.0.0.1:1…\n\nНе удалось подключиться по SSH\n"));
}

class HostInstallRun : public ::testing::Test {
protected:
    // An empty reason means that the sshd can run here. Otherwise the skip in SetUp keeps the test
    // body from running.
    void SetUp() override {
        const QString why = LoopbackSshd::unavailable();
        if (!why.isEmpty()) {
            GTEST_SKIP() << why.toStdString();
        }
    }

    // Kept apart from SetUp so that a test can fill in the options before the server starts.
    void start(LoopbackSshd::Options options = {}) {
        _sshd = std::make_unique<LoopbackSshd>(std::move(options));
        ASSERT_TRUE(_sshd->error().isEmpty()) << _sshd->error().toStdString();
    }

    [[nodiscard]] HostTarget target() const {
        return HostTarget::parse({}, QStringLiteral("127.0.0.1:%1").arg(_sshd->port()), LoopbackSshd::user());
    }

    // The key check shares ownership of the answers, while the log is a bare pointer; that is
    // enough because waitFor returns only when the run has ended. The log grows over several runs
    // unless a test clears it.
    HostInstallResult run(const QString &script, const QString &password = LoopbackSshd::password(),
                          HostRunTimings timings = quick()) {
        auto answers = _answers;
        QString *log = &_log;
        const HostKeyCheck check = [answers](QString fingerprint) { return answerKey(answers, std::move(fingerprint)); };
        const HostLogOut out = [log](const QString &piece) { *log += piece; };
        return QCoro::waitFor(runHostScript(check, out, password, target(), script, timings));
    }

    // No script file of the test user is left in its temporary folder.
    void expectNoScriptLeft() const {
        EXPECT_TRUE(QDir(_sshd->tmp()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            << QDir(_sshd->tmp()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(u' ').toStdString();
    }

    std::unique_ptr<LoopbackSshd> _sshd;
    std::shared_ptr<KeyAnswers> _answers = std::make_shared<KeyAnswers>();
    QString _log;
};

TEST_F(HostInstallRun, TheRealScriptRunsWithTheStubsAndGivesItsAddress) {
    HostStubs stubs;
    ASSERT_TRUE(stubs.isValid());
    stubs.answer(kConfig.ipService, "198.51.100.7\n");
    LoopbackSshd::Options options;
    options.home = stubs.home();
    options.path = stubs.path();
    options.environment << QStringLiteral("TAZU_STUB_STATE=") + stubs.state();
    start(options);
    // This comes after start() because the user and group ids are asked of the sshd object, which
    // start() creates.
    stubs.handOver(_sshd->uid(), _sshd->gid());

    const QString script = buildHostInstallScript(target(), LoopbackSshd::password(), kConfig);
    const HostInstallResult result = run(script);
    EXPECT_TRUE(result.ok) << result.message.value_or(QString()).toStdString() << "\n" << _log.toStdString();
    EXPECT_EQ(result.url, QStringLiteral("https://127.0.0.1"));
    EXPECT_TRUE(_log.startsWith(QStringLiteral("Подключаюсь к %1@127.0.0.1:%2…\n")
                                    .arg(LoopbackSshd::user())
                                    .arg(_sshd->port())));
    // The fingerprint the user is asked about is OpenSSH's own.
    EXPECT_EQ(_answers->seen, QStringList{_sshd->fingerprint()});
    EXPECT_TRUE(_log.contains(QStringLiteral("Ключ сервера (ssh-ed25519): ") + _sshd->fingerprint() + '\n'));
    EXPECT_TRUE(stubs.calls().contains(QStringLiteral("deploy remote-up.sh "))) << stubs.calls().join(u'\n').toStdString();
    EXPECT_TRUE(_log.endsWith(QStringLiteral("TAZU_READY https://127.0.0.1\n"))) << _log.toStdString();
    expectNoScriptLeft();
}

TEST_F(HostInstallRun, ARefusedKeyEndsTheRunBeforeAnyLogin) {
    start();
    _answers->accept = false;
    // The script would report success if it ran, so the failure can only come from the refused
    // key. OpenSSH logs "Accepted" for a successful login, and its absence below shows that none
    // took place.
    const HostInstallResult result = run(QStringLiteral("echo TAZU_READY https://a.example\n"));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, QStringLiteral("Ключ сервера не принят"));
    EXPECT_TRUE(_log.endsWith(QStringLiteral("\nКлюч сервера не принят\n"))) << _log.toStdString();
    EXPECT_EQ(_answers->seen.size(), 1);
    EXPECT_FALSE(_sshd->log().contains(QStringLiteral("Accepted"))) << _sshd->log().toStdString();
}

TEST_F(HostInstallRun, AWrongPasswordIsRefused) {
    start();
    const HostInstallResult result = run(QStringLiteral("echo TAZU_READY https://a.example\n"), QStringLiteral("wrong"));
    EXPECT_EQ(result.message, QStringLiteral("Сервер не принял пользователя или пароль"));
    EXPECT_FALSE(_sshd->log().contains(QStringLiteral("Accepted")));
}

TEST_F(HostInstallRun, KeyboardInteractiveIsTheFallback) {
    LoopbackSshd::Options options;
    options.keyboardInteractive = true;
    start(options);
    const HostInstallResult result = run(QStringLiteral("echo TAZU_READY https://k.example\n"));
    EXPECT_TRUE(result.ok) << result.message.value_or(QString()).toStdString() << "\n" << _sshd->log().toStdString();
    EXPECT_EQ(result.url, QStringLiteral("https://k.example"));
    // A wrong password gives the same message here as with plain password login.
    EXPECT_EQ(run(QStringLiteral("true\n"), QStringLiteral("wrong")).message,
              QStringLiteral("Сервер не принял пользователя или пароль"));
}

TEST_F(HostInstallRun, HowTheScriptEndsDecidesTheResult) {
    start();
    struct Case {
        const char *name;
        QString script;
        QString message;
    };
    // The second script exits with 0 but names an http address, which does not count as ready. The
    // third deletes its own file first, because the killed wrapper can no longer do so and the
    // check after the loop expects an empty folder.
    const std::vector<Case> cases = {
        {"an exit status", QStringLiteral("echo 'ошибка' >&2\nexit 3\n"), QStringLiteral("Скрипт завершился с кодом 3")},
        {"no ready line", QStringLiteral("echo TAZU_READY http://a.example\n"),
         QStringLiteral("Сервер не сообщил адрес готовности")},
        // Its wrapper gone, the command ends without a status long before its limit.
        {"the wrapper killed", QStringLiteral("rm -f \"$0\"\nkill -KILL \"$PPID\"\n"),
         QStringLiteral("Не удалось подключиться по SSH")},
    };
    for (const auto &c : cases) {
        _log.clear();
        const HostInstallResult result = run(c.script);
        EXPECT_FALSE(result.ok) << c.name;
        EXPECT_EQ(result.message, c.message) << c.name << "\n" << _log.toStdString();
    }
    // The log is cleared for each case, so this looks at the last one: a killed wrapper must not
    // be reported as a timeout.
    EXPECT_FALSE(_log.contains(QStringLiteral("20 мин")));
    expectNoScriptLeft();
}

TEST_F(HostInstallRun, ACommandThatNeverEndsRunsOutOfTime) {
    start();
    HostRunTimings timings = quick();
    // The limit is 1.5 s against a sleep of 60 s, yet the messages still speak of 20 minutes, as
    // their text does not follow the timings. What the script printed before the limit stays in
    // the log.
    timings.command = 1500ms;
    const HostInstallResult result = run(QStringLiteral("echo started\nsleep 60\n"), LoopbackSshd::password(), timings);
    EXPECT_EQ(result.message, QStringLiteral("Установка не закончилась за 20 минут"));
    EXPECT_TRUE(_log.contains(QStringLiteral("started\n\nПревышено время установки (20 мин).\n"))) << _log.toStdString();
}

TEST_F(HostInstallRun, SplitCharactersArriveWholeAndThePasswordHidden) {
    start();
    // "Установка" with its "а" cut between two writes, then the password in two parts.
    const QString script = QStringLiteral(
        "printf 'Уст\\320'; sleep 0.4; printf '\\260новка\\n'\n"
        "printf 'пароль: Паро'; sleep 0.4; printf 'ль-9 x\\n'\n"
        "echo TAZU_READY https://a.example\n");
    // The letter "а" is the two UTF-8 bytes \320\260, and the pauses of 0.4 s let the halves
    // arrive separately. Decoding each piece alone would give replacement characters, so the first
    // byte has to wait for the second.
    const HostInstallResult result = run(script);
    EXPECT_TRUE(result.ok) << _log.toStdString();
    EXPECT_TRUE(_log.contains(QStringLiteral("Установка\n"))) << _log.toStdString();
    // The same holds for the password: "Паро" has to be held back until the next piece shows
    // whether it continues, because text already handed to the log cannot be replaced.
    EXPECT_TRUE(_log.contains(QStringLiteral("пароль: ") + kHidden + '\n')) << _log.toStdString();
    EXPECT_FALSE(_log.contains(QChar::ReplacementCharacter));
    EXPECT_FALSE(_log.contains(QStringLiteral("ль-9 x")));
    expectNoScriptLeft();
}

} // namespace
} // namespace tazu::test
