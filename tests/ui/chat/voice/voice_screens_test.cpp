// Checks the committed screenshots of voice notes (docs/screens/voice-*.png,
// written by this test under Xvfb when TAZU_WRITE_SCREENS is set), light and
// dark: the recording with its bubble, halo and lock hint half-way up
// (voice-recording), the locked recording with the send bubble and "Отмена"
// (voice-locked), and bob's bubble of a note playing at 1,5× half-way
// through (voice-note-playing). Motion is off and the microphone is the
// private PulseAudio's steady sine, so the halo stands still.
//
// Exempt, because they are fixed: the red 12 px dot (#E53935), the 64 px
// bubble in the primary colour with its white icon, the halo at 22 %, the
// 40 px lock hint, the 56 px recording row, the 44 px play button, the
// 170 × 26 waveform in the bubble's accent and the time's colour, the rate
// chip on the accent at 18 %, and "Отмена" in the error colour.

#include "voice_world.h"

#include "app/media/voice_playback.h"
#include "app/prefs.h"
#include "app/ui/chat/attachments/voice_attachment.h"
#include "app/ui/chat/composer/composer.h"
#include "app/ui/kit/animation.h"

namespace tazu::test {
namespace {

class VoiceScreens : public VoiceWorld, public ::testing::WithParamInterface<bool> {
protected:
    // The window over the client, with motion off (the window sets it from the appearance when made).
    Root &rootFor(TazuClient &client) {
        Root &root = rootOf(client);
        Animation::setReducedMotion(true);
        return root;
    }
    void TearDown() override {
        VoiceWorld::TearDown();
        Animation::setReducedMotion(false);
    }

    [[nodiscard]] ThemeMode mode() const { return GetParam() ? ThemeMode::dark : ThemeMode::light; }

    void check(Root &root, const QString &name) {
        QApplication::processEvents();
        const QImage now = root.app.grab().toImage();
        checkScreen(now, QStringLiteral(TAZU_SOURCE_DIR "/docs/screens/%1-%2.png")
                             .arg(name, GetParam() ? QStringLiteral("dark") : QStringLiteral("light")));
    }

    // Recording in alice's chat, the finger `up` px above the press point.
    RecordSession &recordIn(ChatView &page, double up) {
        QWidget &button = page.composer()->recordButton();
        auto *session = page.findChild<RecordSession *>();
        press(button);
        EXPECT_TRUE(spinUntil([&] { return session->phase() == RecPhase::recording; }));
        // The sine's level has reached the halo.
        EXPECT_TRUE(spinUntil([&] { return session->level() > 0; }));
        moveBy(button, {0, -up});
        QApplication::processEvents();
        return *session;
    }
};

TEST_P(VoiceScreens, Recording) {
    alice->setThemeMode(mode());
    Root &root = rootFor(*alice);
    ChatView &page = openChat(root, chatId);
    RecordSession &session = recordIn(page, 35);
    ASSERT_EQ(session.phase(), RecPhase::recording);
    ASSERT_LT(session.elapsed().count(), 900) << "the time still reads 0:00";
    check(root, QStringLiteral("voice-recording"));
    for (const DrawnText &t : recordTexts(*page.composer())) {
        EXPECT_TRUE(t.clip.adjusted(-0.5, -0.5, 0.5, 0.5).contains(t.box)) << "cut: " << t.text.toStdString();
    }
    session.cancel();
}

TEST_P(VoiceScreens, Locked) {
    alice->setThemeMode(mode());
    Root &root = rootFor(*alice);
    ChatView &page = openChat(root, chatId);
    RecordSession &session = recordIn(page, 71);
    lift(page.composer()->recordButton(), {0, -71});
    ASSERT_EQ(session.phase(), RecPhase::locked);
    ASSERT_LT(session.elapsed().count(), 900);
    check(root, QStringLiteral("voice-locked"));
    session.cancel();
}

TEST_P(VoiceScreens, NotePlaying) {
    bob->setThemeMode(mode());
    Root &root = rootFor(*bob);
    ChatView &page = openChat(root, chatId);
    QByteArray wave;
    for (int i = 0; i < 48; ++i) {
        wave.append(char(6 + (i * 7) % 26));
    }
    ChatsModel::MediaSend options;
    options.duration = 12.4;
    options.wave = wave;
    options.name = QStringLiteral("голосовое");
    send(sineNote(12.4), QStringLiteral("audio/mp4"), QStringLiteral("voice"), options);
    VoiceAttachment *note = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        page.flush();
        note = page.findChild<VoiceAttachment *>();
        return note && note->isVisible();
    }));
    bob->prefs().setVoiceRate(2.0);
    VoicePlayback &playback = root.providers.voicePlayback();
    QTest::mouseClick(note, Qt::LeftButton, Qt::NoModifier, note->buttonRect().center().toPoint());
    ASSERT_TRUE(spinUntil([&] { return playback.playing() && playback.duration() > 0; }));
    // 2× → 1×, then 1,5× through the chip, as the user does.
    playback.nextRate();
    QTest::mouseClick(note, Qt::LeftButton, Qt::NoModifier, note->chipRect().center().toPoint());
    ASSERT_EQ(note->chipText(), u"1,5×");
    QTest::mousePress(note, Qt::LeftButton, Qt::NoModifier,
                      QPointF(note->waveRect().left() + 85, note->waveRect().center().y()).toPoint());
    QTest::mouseRelease(note, Qt::LeftButton, Qt::NoModifier,
                        QPointF(note->waveRect().left() + 85, note->waveRect().center().y()).toPoint());
    // Half-way: the bars up to the middle in the accent.
    ASSERT_TRUE(spinUntil([&] { return playback.position() >= 6.2 && playback.position() < 7.0; }, 10000));
    check(root, QStringLiteral("voice-note-playing"));
}

INSTANTIATE_TEST_SUITE_P(Themes, VoiceScreens, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "dark" : "light"; });

} // namespace
} // namespace tazu::test
