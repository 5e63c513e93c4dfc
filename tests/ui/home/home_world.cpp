/*
 * Reaches the home shell through a checked cast and, after a resize, runs pending events so tests
 * read a settled layout.
 */
#include "home_world.h"

#include <QCoreApplication>

namespace tazu::test {

HomeShell &HomeWorld::shellOf(Root &root) {
    auto *shell = qobject_cast<HomeShell *>(root.app.home());
    EXPECT_TRUE(shell) << "the home shell shows";
    return *shell;
}

void HomeWorld::resize(Root &root, int width, int height) {
    root.app.resize(width, height);
    QCoreApplication::processEvents();
}

} // namespace tazu::test
