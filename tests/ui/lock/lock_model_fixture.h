#pragma once

#include "ui/kit/kit_fixture.h"

#include "app/app_lifecycle.h"
#include "app/lock/app_lock.h"
#include "app/lock/biometric_adapter.h"
#include "app/prefs.h"
#include "app/ui/kit/dialog.h"
#include "support/run_sync.h"

#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace tazu::test {

// A themed window with an app lock over a settings file of the test's own
// and a clock the test moves.
class LockModelFixture : public KitFixture {
protected:
    LockModelFixture()
        : prefs(std::make_unique<QSettings>(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat)),
          lock(prefs, lifecycle, [this] { return now; }, createBiometricAdapter()) {}

    // The dialog on screen that has not closed yet, if any.
    [[nodiscard]] Dialog *openDialog() const {
        for (Dialog *dialog : window.findChildren<Dialog *>()) {
            if (dialog->isVisible() && !dialog->isFinished()) {
                return dialog;
            }
        }
        return nullptr;
    }

    QTemporaryDir dir;
    Prefs prefs;
    AppLifecycle lifecycle;
    qint64 now = 1'700'000'000'000;
    AppLock lock;
};

} // namespace tazu::test
