#include "app/lock/app_lock.h"

#include "app/app_lifecycle.h"
#include "app/lock/biometric_adapter.h"
#include "app/prefs.h"
#include "crypto/bytes.h"
#include "crypto/prim.h"
#include "support/run_sync.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <limits>

namespace tazu::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr qint64 kStart = 1'700'000'000'000;
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

// A biometric method that answers as told and records what it was asked.
class TestBiometrics final : public BiometricAdapter {
public:
    std::optional<QString> label = QStringLiteral("отпечатку");
    std::optional<QString> credential = QString();
    bool answer = true;
    QStringList prompts;

    QCoro::Task<std::optional<QString>> biometricLabel() override { co_return label; }
    QCoro::Task<std::optional<QString>> enroll() override { co_return credential; }
    QCoro::Task<bool> verify(QString prompt) override {
        prompts.append(prompt);
        co_return answer;
    }
};

// One settings file, a clock the test moves and a life cycle it sets.
class AppLockTest : public ::testing::Test {
protected:
    AppLockTest() { reopen(); }

    // A new settings store and model over the same file, as after a restart.
    AppLock &reopen(std::unique_ptr<BiometricAdapter> bio = createBiometricAdapter()) {
        lock.reset();
        prefs.reset();
        auto store = std::make_unique<QSettings>(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
        settings = store.get();
        prefs = std::make_unique<Prefs>(std::move(store));
        lock = std::make_unique<AppLock>(*prefs, lifecycle, [this] { return now; }, std::move(bio));
        QObject::connect(lock.get(), &AppLock::changed, [this] { ++changes; });
        return *lock;
    }
    TestBiometrics &withBiometrics() {
        auto bio = std::make_unique<TestBiometrics>();
        TestBiometrics &kept = *bio;
        reopen(std::move(bio));
        return kept;
    }
    bool unlock(const QString &code) { return runSync(lock->unlock(code)); }
    bool check(const QString &code) { return runSync(lock->check(code)); }
    void setCode(const QString &code) { runSync(lock->setCode(code)); }
    [[nodiscard]] QByteArray stored(const QString &key) const {
        return QByteArray::fromBase64(settings->value(key).toString().toLatin1());
    }

    QTemporaryDir dir;
    AppLifecycle lifecycle;
    qint64 now = kStart;
    int changes = 0;
    QSettings *settings = nullptr;
    std::unique_ptr<Prefs> prefs;
    std::unique_ptr<AppLock> lock;
};

TEST_F(AppLockTest, LocksNowOnlyWithACodeAndOnce) {
    EXPECT_FALSE(lock->hasCode());
    lock->lockNow();
    EXPECT_FALSE(lock->locked()) << "nothing to lock without a code";
    EXPECT_TRUE(check(QStringLiteral("anything"))) << "no code: every code passes the check";

    setCode(QStringLiteral("1234"));
    changes = 0;
    lock->lockNow();
    lock->lockNow();
    EXPECT_TRUE(lock->locked());
    EXPECT_EQ(changes, 1);
}

TEST_F(AppLockTest, StoresASaltedDigestOfTheCodeAsTyped) {
    const QString code = QStringLiteral(" пароль 🔒 ");
    setCode(code);
    const QByteArray salt = stored(QStringLiteral("lockSalt"));
    const QByteArray hash = stored(QStringLiteral("lockHash"));
    ASSERT_EQ(salt.size(), 16);
    ASSERT_EQ(hash.size(), 32);
    EXPECT_EQ(settings->value(QStringLiteral("lockHash")).toString(), QString::fromLatin1(hash.toBase64()))
        << "standard base64 with padding";
    EXPECT_EQ(hash, runSync(Prim::pbkdf2(utf8Bytes(code), salt, 60000)));
    EXPECT_TRUE(check(code));
    EXPECT_FALSE(check(code.trimmed())) << "no trimming";
    EXPECT_FALSE(lock->locked());

    setCode(code);
    EXPECT_NE(stored(QStringLiteral("lockSalt")), salt);
    EXPECT_NE(stored(QStringLiteral("lockHash")), hash);
    EXPECT_TRUE(check(code));
}

TEST_F(AppLockTest, DigestsMatchOnlyWhenEqualOverTheirWholeLength) {
    setCode(QStringLiteral("1234"));
    const QByteArray hash = stored(QStringLiteral("lockHash"));
    QByteArray firstByte = hash;
    firstByte[0] = static_cast<char>(firstByte[0] ^ 1);
    QByteArray lastByte = hash;
    lastByte[31] = static_cast<char>(lastByte[31] ^ 0x80);
    for (const QByteArray &other : {firstByte, lastByte, hash.left(31), hash + QByteArray(1, '\0')}) {
        prefs->setLockHash(QString::fromLatin1(other.toBase64()));
        EXPECT_FALSE(check(QStringLiteral("1234"))) << other.toHex().toStdString();
    }
}

TEST_F(AppLockTest, AMissedCodeCountsAndEarnsTheWaitOfItsTable) {
    const qint64 waits[] = {0, 0, 0, 0, 30, 60, 120, 240, 480, 960, 1920, 3600, 3600};
    setCode(QStringLiteral("1234"));
    for (int miss = 1; miss <= 13; ++miss) {
        ASSERT_EQ(lock->waitLeft(), milliseconds(0)) << miss;
        changes = 0;
        EXPECT_FALSE(unlock(QStringLiteral("0000")));
        EXPECT_EQ(changes, 1);
        EXPECT_EQ(prefs->lockFails(), miss);
        const qint64 wait = waits[miss - 1];
        EXPECT_EQ(AppLock::waitAfter(miss), seconds(wait)) << miss;
        EXPECT_EQ(lock->waitLeft(), milliseconds(wait * 1000)) << miss;
        now += wait * 1000;
    }
    EXPECT_EQ(AppLock::waitAfter(kMax), seconds(3600));
}

TEST_F(AppLockTest, DuringAWaitEvenTheRightCodeIsRefusedUncounted) {
    setCode(QStringLiteral("1234"));
    for (int miss = 0; miss < 5; ++miss) {
        EXPECT_FALSE(unlock(QStringLiteral("4321")));
    }
    lock->lockNow();
    ASSERT_EQ(lock->waitLeft(), seconds(30));
    changes = 0;
    now += 29'999;
    EXPECT_EQ(lock->waitLeft(), milliseconds(1));
    EXPECT_FALSE(unlock(QStringLiteral("1234")));
    EXPECT_EQ(prefs->lockFails(), 5) << "not counted";
    EXPECT_EQ(changes, 0) << "nothing notified";
    EXPECT_TRUE(lock->locked());

    now += 1;
    EXPECT_EQ(lock->waitLeft(), milliseconds(0));
    EXPECT_TRUE(unlock(QStringLiteral("1234")));
    EXPECT_FALSE(lock->locked());
    EXPECT_EQ(prefs->lockFails(), 0);
    EXPECT_EQ(prefs->lockUntil(), 0);
}

TEST_F(AppLockTest, ARestartKeepsTheMissesAndTheRunningWait) {
    setCode(QStringLiteral("1234"));
    for (int miss = 0; miss < 5; ++miss) {
        (void)unlock(QStringLiteral("4321"));
    }
    now += 30'000;
    (void)unlock(QStringLiteral("4321"));
    now += 10'000;
    AppLock &again = reopen();
    EXPECT_TRUE(again.locked()) << "a stored code starts locked";
    EXPECT_EQ(prefs->lockFails(), 6);
    EXPECT_EQ(again.waitLeft(), seconds(50));
    now += 50'000;
    EXPECT_FALSE(unlock(QStringLiteral("4321")));
    EXPECT_EQ(again.waitLeft(), seconds(120)) << "the 7th miss";
}

TEST_F(AppLockTest, StoredNumbersOfAnySizeSaturate) {
    setCode(QStringLiteral("1234"));
    prefs->setLockFails(kMax);
    EXPECT_FALSE(unlock(QStringLiteral("4321")));
    EXPECT_EQ(prefs->lockFails(), kMax);
    EXPECT_EQ(lock->waitLeft(), seconds(3600));

    prefs->setLockFails(kMin);
    now += 3'600'000;
    EXPECT_FALSE(unlock(QStringLiteral("4321")));
    EXPECT_EQ(prefs->lockFails(), 1) << "a negative count reads as none";

    prefs->setLockUntil(kMax);
    now = kMin + 5;
    EXPECT_EQ(lock->waitLeft(), milliseconds(kMax));
    prefs->setLockUntil(kMin);
    now = kMax;
    EXPECT_EQ(lock->waitLeft(), milliseconds(0));

    now = kMax - 10;
    prefs->setLockUntil(0);
    prefs->setLockFails(4);
    EXPECT_FALSE(unlock(QStringLiteral("4321")));
    EXPECT_EQ(prefs->lockUntil(), kMax) << "now + 30 s saturates";

    // A time away and a delay of any size.
    prefs->setLockUntil(0);
    for (const qint64 after : {kMax, kMin}) {
        prefs->setLockAfter(after);
        AppLock &again = reopen();
        ASSERT_TRUE(runSync(again.unlock(QStringLiteral("1234")))) << after;
        now = kStart;
        lifecycle.setState(Qt::ApplicationInactive);
        now = kStart + 10 * 365 * 86'400'000LL;
        lifecycle.setState(Qt::ApplicationActive);
        EXPECT_EQ(again.locked(), after == kMin) << after;
    }
}

TEST_F(AppLockTest, LocksAfterTheDelayAwayCountedFromTheFirstDeparture) {
    setCode(QStringLiteral("1234"));
    ASSERT_EQ(lock->autoLock(), seconds(300));
    lifecycle.setState(Qt::ApplicationInactive);
    now += 299'000;
    lifecycle.setState(Qt::ApplicationActive);
    EXPECT_FALSE(lock->locked()) << "299 s away";

    lifecycle.setState(Qt::ApplicationInactive);
    now += 200'000;
    lifecycle.setState(Qt::ApplicationHidden);
    now += 100'000;
    lifecycle.setState(Qt::ApplicationSuspended);
    lifecycle.setState(Qt::ApplicationActive);
    EXPECT_TRUE(lock->locked()) << "300 s from the first state away";

    // A resume never unlocks.
    lifecycle.setState(Qt::ApplicationInactive);
    now += 1;
    lifecycle.setState(Qt::ApplicationActive);
    EXPECT_TRUE(lock->locked());

    lock->setAutoLock(seconds(60));
    EXPECT_EQ(prefs->lockAfter(), 60);
    ASSERT_TRUE(unlock(QStringLiteral("1234")));
    lifecycle.setState(Qt::ApplicationInactive);
    now += 60'000;
    lifecycle.setState(Qt::ApplicationActive);
    EXPECT_TRUE(lock->locked());
}

TEST_F(AppLockTest, WithoutACodeTheLifeCycleIsIgnored) {
    lifecycle.setState(Qt::ApplicationInactive);
    now += 3'600'000;
    lifecycle.setState(Qt::ApplicationActive);
    EXPECT_FALSE(lock->locked());
    EXPECT_EQ(changes, 0);
}

TEST_F(AppLockTest, DisableClearsTheCodeAndEverythingWithIt) {
    TestBiometrics &bio = withBiometrics();
    bio.credential = QStringLiteral("credential");
    setCode(QStringLiteral("1234"));
    ASSERT_TRUE(runSync(lock->enableBio()));
    for (int miss = 0; miss < 5; ++miss) {
        (void)unlock(QStringLiteral("4321"));
    }
    lock->lockNow();
    changes = 0;
    lock->disable();
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(lock->locked());
    EXPECT_FALSE(lock->hasCode());
    for (const char *key : {"lockHash", "lockSalt", "lockCredential"}) {
        EXPECT_FALSE(settings->contains(QString::fromLatin1(key))) << key;
    }
    EXPECT_EQ(prefs->lockFails(), 0);
    EXPECT_EQ(prefs->lockUntil(), 0);
    EXPECT_FALSE(prefs->lockBio());
    EXPECT_FALSE(lock->bioEnabled());
}

TEST_F(AppLockTest, AnUnreadableRecordKeepsTheLockShut) {
    setCode(QStringLiteral("1234"));
    const QString hash = settings->value(QStringLiteral("lockHash")).toString();
    const QString salt = settings->value(QStringLiteral("lockSalt")).toString();
    struct Case {
        const char *name;
        std::optional<QString> salt;
        std::optional<QString> hash;
    };
    const Case cases[] = {
        {"no salt", std::nullopt, hash},
        {"empty salt", QString(), hash},
        {"salt not base64", QStringLiteral("*not base64*"), hash},
        {"digest not base64", salt, QStringLiteral("%%%")},
        {"empty digest", salt, QString()},
    };
    for (const Case &c : cases) {
        prefs->setLockSalt(c.salt);
        prefs->setLockHash(c.hash);
        EXPECT_FALSE(check(QStringLiteral("1234"))) << c.name;
        lock->lockNow();
        EXPECT_FALSE(unlock(QStringLiteral("1234"))) << c.name;
        EXPECT_TRUE(lock->locked()) << c.name;
        prefs->setLockFails(0);
    }
    // Only a missing digest means no code.
    prefs->setLockHash(std::nullopt);
    prefs->setLockSalt(salt);
    EXPECT_TRUE(check(QStringLiteral("anything")));
}

TEST_F(AppLockTest, AnIterationCountBelowOneReadsAsTheDefault) {
    for (const qint64 iterations : {qint64(0), qint64(-5), kMin}) {
        settings->setValue(QStringLiteral("lockIterations"), iterations);
        setCode(QStringLiteral("1234"));
        const QByteArray salt = stored(QStringLiteral("lockSalt"));
        EXPECT_EQ(stored(QStringLiteral("lockHash")), runSync(Prim::pbkdf2(QByteArrayLiteral("1234"), salt, 60000)));
        lock->lockNow();
        EXPECT_TRUE(unlock(QStringLiteral("1234"))) << iterations;
    }
}

TEST_F(AppLockTest, TheDerivationLeavesTheEventLoopRunning) {
    setCode(QStringLiteral("1234"));
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(0);
    EXPECT_TRUE(check(QStringLiteral("1234")));
    EXPECT_GT(ticks, 0);
}

TEST_F(AppLockTest, BiometricsWithAMethodOfThePlatform) {
    TestBiometrics &bio = withBiometrics();
    ASSERT_EQ(lock->bioLabel(), QStringLiteral("отпечатку"));
    setCode(QStringLiteral("1234"));
    EXPECT_FALSE(lock->bioEnabled());

    // An empty credential is confirmed once.
    EXPECT_TRUE(runSync(lock->enableBio()));
    EXPECT_EQ(bio.prompts, QStringList{QStringLiteral("Входить в Tazu по отпечатку")});
    EXPECT_FALSE(settings->contains(QStringLiteral("lockCredential")));
    EXPECT_TRUE(lock->bioEnabled());

    // Unlocks during a wait too, and clears the misses.
    for (int miss = 0; miss < 5; ++miss) {
        (void)unlock(QStringLiteral("4321"));
    }
    lock->lockNow();
    bio.answer = false;
    EXPECT_FALSE(runSync(lock->unlockWithBio()));
    EXPECT_TRUE(lock->locked());
    bio.answer = true;
    EXPECT_TRUE(runSync(lock->unlockWithBio()));
    EXPECT_EQ(bio.prompts.last(), QStringLiteral("Разблокировать Tazu"));
    EXPECT_FALSE(lock->locked());
    EXPECT_EQ(prefs->lockFails(), 0);
    EXPECT_EQ(lock->waitLeft(), milliseconds(0));

    lock->disableBio();
    EXPECT_FALSE(lock->bioEnabled());
    EXPECT_FALSE(runSync(lock->unlockWithBio()));

    // A credential is kept without a confirmation; a refused one turns nothing on.
    bio.prompts.clear();
    bio.credential = QStringLiteral("cred");
    EXPECT_TRUE(runSync(lock->enableBio()));
    EXPECT_TRUE(bio.prompts.isEmpty());
    EXPECT_EQ(prefs->lockCredential(), QStringLiteral("cred"));
    lock->disableBio();
    EXPECT_FALSE(prefs->lockCredential().has_value());
    bio.credential = QString();
    bio.answer = false;
    EXPECT_FALSE(runSync(lock->enableBio()));
    bio.credential = std::nullopt;
    EXPECT_FALSE(runSync(lock->enableBio()));
    EXPECT_FALSE(prefs->lockBio());
}

TEST_F(AppLockTest, TheLinuxAdapterOffersNoBiometrics) {
    setCode(QStringLiteral("1234"));
    prefs->setLockBio(true);
    EXPECT_FALSE(lock->bioLabel().has_value());
    EXPECT_FALSE(lock->bioEnabled());
    EXPECT_FALSE(runSync(lock->enableBio()));
    lock->lockNow();
    EXPECT_FALSE(runSync(lock->unlockWithBio()));
    EXPECT_TRUE(lock->locked());
}

} // namespace
} // namespace tazu::test
