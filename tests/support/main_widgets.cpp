#include "support/quiet_exit.h"
#include "support/skip_log.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Test main for widget tests; run under QT_QPA_PLATFORM=offscreen or Xvfb.
int main(int argc, char **argv) {
    // What the program keeps in its cache (the emoji check's answers) goes
    // to a folder of this run's, never to the user's.
    const QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    int result = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        tazu::test::logSkippedCases();
        result = RUN_ALL_TESTS();
        tazu::test::settleBeforeExit();
    }
    tazu::test::settleAfterApplication();
    return result;
}
