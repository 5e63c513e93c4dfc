#pragma once

// The running test case again, alone, in a child process of the same test
// program: for what a process does only once (quit, scan its plugins) or
// must meet with another environment.

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <gtest/gtest.h>

#include <optional>

namespace tazu::test {

struct ChildRun {
    int exitCode = -1; // -1 when it crashed
    QByteArray output; // stdout and stderr merged
};

// Runs the current case with `added` on top of this process's environment;
// none when the child did not end within `ms` (it is killed then).
inline std::optional<ChildRun> runCaseInChild(const QProcessEnvironment &added, int ms = 60000) {
    const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(added);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2")
                     .arg(QString::fromUtf8(info->test_suite_name()), QString::fromUtf8(info->name()))});
    if (!child.waitForFinished(ms)) {
        child.kill();
        child.waitForFinished(5000);
        return std::nullopt;
    }
    const int exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    return ChildRun{exitCode, child.readAll()};
}

} // namespace tazu::test
