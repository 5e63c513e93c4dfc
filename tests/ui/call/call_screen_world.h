/*
 * Keeps the setup that the call screen's tests share. shown() builds the screen once, links it to
 * the host's changed signal and gives it the current session, so a call must be started on the
 * host first. After that a test changes the session, notifies, and reads the result through
 * labels(), button() or texts().
 */
#pragma once

#include "recording_call_host.h"

#include "app/ui/call/call_controls.h"
#include "app/ui/call/call_screen.h"
#include "fixtures/offline_services.h"
#include "ui/support/screen_checks.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace tazu::test {

// A call screen over a recording host, on the services of an offline client.
class CallScreenWorld : public ::testing::Test {
protected:
    // The screen goes first, and pending events then run while the host and the offline services
    // still exist.
    void TearDown() override {
        screen.reset();
        QApplication::processEvents();
    }

    // The screen of the host's call, shown at `size`.
    CallScreen &shown(QSize size = QSize(800, 600)) {
        if (!screen) {
            screen = std::make_unique<CallScreen>(host, offline.providers);
            // The screen is the connection's context, so the link ends with it. After end() the
            // host has no session, and the screen then keeps its last one.
            QObject::connect(&host, &CallViewHost::changed, screen.get(), [this] {
                if (host.session()) {
                    screen->setSession(*host.session());
                }
            });
        }
        screen->setSession(*host.session());
        screen->resize(size);
        screen->show();
        QApplication::processEvents();
        return *screen;
    }

    [[nodiscard]] QStringList labels() const {
        QStringList out;
        for (CallButton *b : screen->controls().buttons()) {
            out.append(b->look().label);
        }
        return out;
    }

    [[nodiscard]] CallButton &button(const char *name) const {
        CallButton *b = screen->controls().button(QString::fromLatin1(name));
        EXPECT_TRUE(b && !b->isHidden()) << name;
        return *b;
    }

    [[nodiscard]] static QStringList texts(QWidget &widget) {
        QStringList out;
        for (const DrawnText &t : recordTexts(widget)) {
            out.append(t.text);
        }
        return out;
    }

    OfflineServices offline;
    RecordingCallHost host;
    // Declared last and so destroyed before the services and the host it was built on.
    std::unique_ptr<CallScreen> screen;
};

} // namespace tazu::test
