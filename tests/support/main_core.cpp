#include "support/skip_log.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

// Test main for everything without widgets: coroutines need an event loop.
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    tazu::test::logSkippedCases();
    return RUN_ALL_TESTS();
}
