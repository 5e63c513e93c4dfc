#pragma once

#include "ui/chat/attachments_world.h"

#include "fixtures/pulse_audio/pulse_audio.h"

#include "app/ui/chat/composer/composer_media.h"
#include "app/ui/widgets/haptics.h"

#include <QDir>
#include <QFile>
#include <QMouseEvent>

namespace tazu::test {

// Alice and bob in a direct chat, with the private PulseAudio (a sine as
// the microphone, a null sink as the speaker) and a temporary directory of
// the test's own, where the recorder's folders appear and go.
class VoiceWorld : public AttachmentsWorld {
protected:
    void SetUp() override {
        ASSERT_TRUE(startPulseAudio());
        ASSERT_TRUE(tmp.isValid());
        oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", tmp.path().toLocal8Bit());
        AttachmentsWorld::SetUp();
        Haptics::setEnabled(true);
        Haptics::setSink([this](HapticKind kind) { haptics.append(kind); });
    }

    void TearDown() override {
        AttachmentsWorld::TearDown();
        Haptics::setSink({});
        qputenv("TMPDIR", oldTmp);
    }

    // The recorder's private folders left in the temporary directory.
    [[nodiscard]] QStringList voiceFolders() const {
        return QDir(tmp.path()).entryList({QStringLiteral("tazu_voice*")}, QDir::AllEntries | QDir::NoDotAndDotDot);
    }

    [[nodiscard]] static QList<qint64> recorderPids() {
        return childPids(QStringLiteral("parecord")) + childPids(QStringLiteral("ffmpeg"));
    }

    // Mouse events with the global point given, as a finger moves over the window.
    static void mouse(QWidget &target, QEvent::Type type, QPointF offset, Qt::MouseButtons buttons) {
        const QPointF local = QPointF(target.width() / 2.0, target.height() / 2.0) + offset;
        const QPointF global = target.mapToGlobal(local);
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, local, global, button, buttons, Qt::NoModifier);
        QApplication::sendEvent(&target, &event);
    }
    // `seconds` of a 440 Hz sine, encoded as the recorder encodes a note.
    static QByteArray sineNote(double seconds) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("v.m4a"));
        (void)runProgram(QStringLiteral("ffmpeg"),
                         {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                          QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                          QStringLiteral("sine=f=440:d=%1").arg(seconds), QStringLiteral("-ac"), QStringLiteral("1"),
                          QStringLiteral("-ar"), QStringLiteral("44100"), QStringLiteral("-c:a"), QStringLiteral("aac"),
                          QStringLiteral("-b:a"), QStringLiteral("48k"), path});
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    static void press(QWidget &button) { mouse(button, QEvent::MouseButtonPress, {}, Qt::LeftButton); }
    static void moveBy(QWidget &button, QPointF offset) { mouse(button, QEvent::MouseMove, offset, Qt::LeftButton); }
    static void lift(QWidget &button, QPointF offset = {}) {
        mouse(button, QEvent::MouseButtonRelease, offset, Qt::NoButton);
    }

    QTemporaryDir tmp;
    QByteArray oldTmp;
    QList<HapticKind> haptics;
};

} // namespace tazu::test
