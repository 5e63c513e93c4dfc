/*
 * Gives update view tests a client connected to the test server and a themed window. Tests put
 * their views in `column`, then call found() to publish a release and check for it; views built on
 * updates() follow that one model.
 */
#pragma once

#include "app/support/test_releases.h"
#include "app/ui/kit/animation.h"
#include "app/ui/kit/theme_manager.h"
#include "app/update/update_model.h"
#include "support/run_sync.h"

#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace tazu::test {

// A signed-out client on the stand-in and a themed window to host the
// update views in.
class UpdateViewsWorld : public ClientWorld {
protected:
    void SetUp() override {
        ClientWorld::SetUp();
        // Static state that outlasts the test, so TearDown switches it back.
        Animation::setReducedMotion(true);
        client = &open(slot());
        runSync(client->rememberServer(url()));
        theme = std::make_unique<ThemeManager>([]() -> QCoro::Task<std::optional<bool>> { co_return std::nullopt; });
        window = std::make_unique<QWidget>();
        column = new QVBoxLayout(window.get());
        theme->attach(*window);
    }
    void TearDown() override {
        // The window goes first: its views refer to the client's update model, which must still
        // exist then.
        window.reset();
        theme.reset();
        Animation::setReducedMotion(false);
        ClientWorld::TearDown();
    }

    [[nodiscard]] UpdateModel &updates() const { return client->updates(); }
    // A signed release whose linux entry is `entryVersion`, checked.
    void found(const char *version = "0.41.0", const char *entryVersion = "0.40.2") {
        publishSigned(http(), version, entryVersion);
        runSync(updates().check(false));
        // A failure here leaves just found(); the calling test continues.
        ASSERT_EQ(updates().stage(), UpdateStage::available) << updates().error().toStdString();
    }
    template<typename W>
    [[nodiscard]] W *find(const char *name) const {
        return window->findChild<W *>(QString::fromLatin1(name));
    }

    TazuClient *client = nullptr;
    std::unique_ptr<ThemeManager> theme;
    std::unique_ptr<QWidget> window;
    // Owned by the window and gone with it.
    QVBoxLayout *column = nullptr;
};

} // namespace tazu::test
