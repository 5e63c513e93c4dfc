/*
 * Checks how the desktop's accent colour, dark mode and animation setting are read by running
 * `gsettings`. A script of that name is put ahead of the real one on PATH; it answers with fixed
 * text and an exit code and notes its arguments, so both the query and the reading of the reply
 * are checked. PATH belongs to the whole process, so each change to it is undone before the next
 * one.
 */
#include "app/look/desktop_settings.h"

#include "support/run_sync.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tazu {
namespace {

using test::runSync;

// A stand-in `gsettings` at the front of PATH that prints `output`, exits
// with `code` and notes its arguments.
class FakeGsettings {
public:
    FakeGsettings(const QByteArray &output, int code) : _path(qgetenv("PATH")) {
        // The reply goes into a file that the script prints with cat, so quotes and line breaks
        // arrive unchanged, with no shell quoting to get right.
        QFile printed(_dir.filePath(QStringLiteral("output")));
        EXPECT_TRUE(printed.open(QIODevice::WriteOnly));
        printed.write(output);
        printed.close();
        QFile script(_dir.filePath(QStringLiteral("gsettings")));
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho \"$@\" > \"" + QFile::encodeName(argsFile()) + "\"\ncat \"" +
                     QFile::encodeName(printed.fileName()) + "\"\nexit " + QByteArray::number(code) + "\n");
        // Closed before it is run, because Linux refuses to execute a file that is still open for
        // writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The old PATH stays behind the new folder, as the script itself still needs to find cat.
        qputenv("PATH", QFile::encodeName(_dir.path()) + ":" + _path);
    }
    ~FakeGsettings() { qputenv("PATH", _path); }

    [[nodiscard]] QString argsFile() const { return _dir.filePath(QStringLiteral("args")); }
    [[nodiscard]] QByteArray args() const {
        QFile file(argsFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
    }

private:
    QTemporaryDir _dir;
    QByteArray _path;
};

TEST(DesktopSettingsTest, TheAccentNameIsLookedUpInTheDesktopTable) {
    struct Case {
        QByteArray output;
        int code;
        std::optional<QRgb> expected;
    };
    // Quotes and outer spaces are dropped, but case counts: 'Purple' is unknown while 'purple'
    // gives a colour.
    const Case cases[] = {
        {"'purple'\n", 0, 0xFF9141AC}, {"'blue'\n", 0, 0xFF3584E4},  {"'slate'", 0, 0xFF6F8396},
        {"  'teal'  \n", 0, 0xFF2190A4}, {"'default'\n", 0, std::nullopt}, {"'Purple'\n", 0, std::nullopt},
        {"", 0, std::nullopt},            {"No such key\n", 1, std::nullopt},
    };
    for (const Case &c : cases) {
        FakeGsettings fake(c.output, c.code);
        EXPECT_EQ(runSync(readSystemAccent()), c.expected) << c.output.toStdString();
        EXPECT_EQ(fake.args(), QByteArray("get org.gnome.desktop.interface accent-color"));
    }
}

TEST(DesktopSettingsTest, WithoutGsettingsTheAccentIsUnknownAndALineIsPrinted) {
    QTemporaryDir empty;
    const QByteArray path = qgetenv("PATH");
    // An empty folder is the whole of PATH here, so no `gsettings` can be found, not even an
    // installed one.
    qputenv("PATH", QFile::encodeName(empty.path()));
    testing::internal::CaptureStderr();
    const std::optional<QRgb> accent = runSync(readSystemAccent());
    const std::string printed = testing::internal::GetCapturedStderr();
    qputenv("PATH", path);
    EXPECT_EQ(accent, std::nullopt);
    // rfind() from position 0 can match only at the start, so this tests the prefix and leaves the
    // rest of the message free.
    EXPECT_EQ(printed.rfind("цвет системы: ", 0), 0u) << printed;
}

TEST(DesktopSettingsTest, DarkModeAndAnimationsAreReadTheSameWay) {
    {
        FakeGsettings fake("'prefer-dark'\n", 0);
        EXPECT_EQ(runSync(readSystemDark()), std::optional<bool>(true));
        EXPECT_EQ(fake.args(), QByteArray("get org.gnome.desktop.interface color-scheme"));
    }
    {
        FakeGsettings fake("'default'\n", 0);
        EXPECT_EQ(runSync(readSystemDark()), std::optional<bool>(false));
    }
    {
        FakeGsettings fake("false\n", 0);
        EXPECT_EQ(runSync(readSystemAnimations()), std::optional<bool>(false));
        EXPECT_EQ(fake.args(), QByteArray("get org.gnome.desktop.interface enable-animations"));
    }
    {
        // A failed call leaves the setting unknown, which differs from the false that a printed
        // "false" gives.
        FakeGsettings fake("", 1);
        EXPECT_EQ(runSync(readSystemAnimations()), std::nullopt);
    }
}

} // namespace
} // namespace tazu
