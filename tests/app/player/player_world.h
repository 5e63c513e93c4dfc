#pragma once

#include "support/test_media.h"

#include "app/media/media_player.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tazu::test {

// The test's threads, as the kernel lists them.
inline int threadCount() {
    return static_cast<int>(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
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

inline MediaPlayer::Options testOptions(bool sound = true) {
    return MediaPlayer::Options{.sound = sound, .audioOutput = QStringLiteral("null")};
}

} // namespace tazu::test
