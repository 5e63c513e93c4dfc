#include "app/lock/app_lock.h"

#include "app/prefs.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tazu {
namespace {

TEST(AppLock, LocksNowOnlyWithACodeAndOnce) {
    QTemporaryDir dir;
    Prefs prefs(std::make_unique<QSettings>(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat));
    AppLock lock(prefs);
    int changed = 0;
    QObject::connect(&lock, &AppLock::changed, [&changed] { ++changed; });
    EXPECT_FALSE(lock.hasCode());
    lock.lockNow();
    EXPECT_FALSE(lock.locked()) << "nothing to lock without a code";

    prefs.setLockHash(QStringLiteral("hash"));
    EXPECT_TRUE(lock.hasCode());
    lock.lockNow();
    lock.lockNow();
    EXPECT_TRUE(lock.locked());
    EXPECT_EQ(changed, 1);
}

} // namespace
} // namespace tazu
