#include "support/quiet_exit.h"

#include <QApplication>

#include <gtest/gtest.h>

// Test main for widget tests; run under QT_QPA_PLATFORM=offscreen or Xvfb.
int main(int argc, char **argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    tazu::test::settleBeforeExit();
    return result;
}
