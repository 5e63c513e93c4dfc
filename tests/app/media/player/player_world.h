#pragma once

#include "support/test_media.h"

#include "app/media/media_player.h"
#include "app/media/mpv_loader.h"
#include "util/error.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

// Playback tests skip on a machine without libmpv, where the rest still runs.
#define TAZU_NEED_LIBMPV(loader)                                                                                       \
    do {                                                                                                               \
        try {                                                                                                          \
            (void)(loader).api();                                                                                      \
        } catch (const ::tazu::StateError &error) {                                                                    \
            GTEST_SKIP() << "no libmpv: " << error.message().toStdString();                                            \
        }                                                                                                              \
    } while (false)

namespace tazu::test {

// The test's threads as the kernel lists them, but for Qt's pooled workers,
// which image work and file reads start and which end on their own.
inline int threadCount() {
    const QString tasks = QStringLiteral("/proc/self/task/");
    int count = 0;
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks + task + QStringLiteral("/comm"));
        if (name.open(QIODevice::ReadOnly) && !name.readAll().startsWith("Thread (pooled)")) {
            ++count;
        }
    }
    return count;
}

// The thread count once it has held still for a moment: helpers of earlier
// steps (a finished child process, a worker) may still be ending.
inline int settledThreadCount() {
    int count = threadCount();
    for (int still = 0; still < 4;) {
        QTest::qWait(50);
        const int now = threadCount();
        still = now == count ? still + 1 : 0;
        count = now;
    }
    return count;
}

// Whether the count comes back to `before` (or below, as unrelated helpers end).
inline bool threadsBackTo(int before) {
    return QTest::qWaitFor([before] { return threadCount() <= before; }, 5000);
}

// A 2-second 320 × 240 clip made for the test, and the options of a silent test player.
inline QByteArray makeTestClip(const QTemporaryDir &dir, double seconds = 2.0) {
    const QString path = dir.filePath(QStringLiteral("clip.mp4"));
    makeClip(path, ClipSpec{.size = QSize(320, 240), .seconds = seconds});
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no clip";
        return {};
    }
    return file.readAll();
}

// Pauses the player on the frame at `seconds`; whether that frame came, and
// what the player showed instead when it did not.
inline ::testing::AssertionResult standAt(MediaPlayer &player, double seconds) {
    player.pause();
    QSignalSpy frames(&player, &MediaPlayer::frameChanged);
    player.seek(seconds);
    if (QTest::qWaitFor(
            [&] { return !frames.isEmpty() && std::abs(player.position() - seconds) < 0.05 && !player.playing(); },
            20000)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "position " << player.position() << ", playing " << player.playing()
                                         << ", paused " << player.paused() << ", frames " << frames.size()
                                         << ", duration " << player.duration().value_or(-1);
}

inline MediaPlayer::Options testOptions(bool sound = true) {
    return MediaPlayer::Options{.sound = sound, .audioOutput = QStringLiteral("null")};
}

} // namespace tazu::test
