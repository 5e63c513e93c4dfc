// The record button on a real composer, recording through the real
// parecord and ffmpeg from the private PulseAudio, sending through the
// stand-in server to bob.

#include "voice_world.h"

#include "app/media/media_service.h"
#include "app/ui/chat/composer/composer.h"

#include <QElapsedTimer>
#include <QFile>

namespace tazu::test {
namespace {

const QString kTooShort = QStringLiteral("Слишком коротко — удерживайте кнопку, пока говорите");
const QString kHold = QStringLiteral("Удерживайте кнопку, чтобы записать голосовое");
// The same id must go to memberGroup() and to open(), or the page would not show the group whose
// policy was set.
constexpr qint64 kGroup = 900'101;

// Opens a chat in alice's client and works its record button by press, move and lift. The outcome
// is read from several sides: the phase and hint of the session, the voice notes in the clients'
// threads, the uploads in the server's log, and the recording folders and recorder processes left
// behind. Tests that discard a recording check that all of these are empty, since a missing
// message alone would not show a leftover process or upload.
class RecordButtonTest : public VoiceWorld {
protected:
    // Plain pointers into the open chat view, which does not belong to this struct. They are valid
    // only while that chat stays open.
    struct Page {
        ChatView *view;
        QWidget *button;
        RecordSession *session;
        RecordingBar *bar;
    };

    Page open(qint64 chat) {
        Root &root = rootOf(*alice);
        ChatView &view = openChat(root, chat);
        Page page{&view, &view.composer()->recordButton(), view.findChild<RecordSession *>(),
                  view.composer()->findChild<RecordingBar *>()};
        // EXPECT lets the function still return its value, but a null session or bar would then
        // crash the test that uses it.
        EXPECT_TRUE(page.session && page.bar);
        return page;
    }

    // Presses and holds until the recorder runs.
    static void holdUntilRecording(const Page &page) {
        // A failed ASSERT in this helper ends only the helper, so the calling test goes on and
        // fails at its own checks.
        press(*page.button);
        ASSERT_TRUE(spinUntil([&] { return page.session->phase() == RecPhase::recording; }));
    }

    // Counts the posts in the server's log. Zero shows that no audio left the client, even if no
    // message appeared in the chat.
    [[nodiscard]] int uploads() { return count(log(), QStringLiteral("POST"), QStringLiteral("/api/media")); }

    // Reads the thread of chatId from the given client, so the same check serves the sender and
    // the receiver. Messages without content are skipped, as they have no kind to compare.
    [[nodiscard]] QList<ChatsModel::Message> voiceNotes(TazuClient &client) {
        QList<ChatsModel::Message> notes;
        for (const ChatsModel::Message &m : client.chats().sharedThread(chatId)->messages) {
            if (m->content && m->content->kind() == u"voice") {
                notes.append(m);
            }
        }
        return notes;
    }

    // A group in which alice is a plain member, with its policy on voice notes and round videos.
    ChatDto memberGroup(bool voice, bool circles) {
        ChatDto chat;
        chat.id = kGroup;
        chat.kind = QStringLiteral("group");
        chat.title = QStringLiteral("Группа");
        chat.memberIds = {idOf(*alice), idOf(*bob)};
        chat.myRole = QStringLiteral("member");
        chat.policy.voice = voice;
        chat.policy.circles = circles;
        // Only alice's client is told of the group, so this has to run before open(kGroup).
        // Nothing is expected to be sent in it.
        alice->chats().onChat(chat);
        return chat;
    }
};

TEST_F(RecordButtonTest, HoldingTwoSecondsSendsAVoiceNoteThatBobOpens) {
    // Bob's thread is opened first, because voiceNotes() later waits for the note to appear in it.
    runSync(bob->chats().openThread(chatId));
    const Page page = open(chatId);
    QWidget *window = page.view->window();
    window->activateWindow();
    // A widget has keyboard focus only in the active window, so without this wait the focus checks
    // below could fail for a reason unrelated to recording.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ComposerField &field = fieldOf(*page.view);
    field.setFocus();
    ASSERT_TRUE(field.hasFocus());
    QElapsedTimer held;
    // Started before the press, so it also covers the time the microphone needs to start. That
    // makes it a true upper bound for the length of the note.
    held.start();
    holdUntilRecording(page);
    EXPECT_TRUE(haptics.contains(HapticKind::medium));
    // The bar takes the row; the same button stays under the finger.
    EXPECT_TRUE(page.bar->isVisible());
    EXPECT_FALSE(fieldOf(*page.view).isVisible());
    EXPECT_EQ(&page.view->composer()->recordButton(), page.button);
    EXPECT_TRUE(page.button->isVisible());
    // The process ids are taken while recording runs, because afterwards there would be no list to
    // check against.
    const QList<qint64> pids = recorderPids();
    spinFor(2000);
    lift(*page.button);
    // A slow machine holds the recording open for longer than the two seconds asked.
    const double heldSeconds = double(held.elapsed()) / 1000;
    // The note can be in the thread before the server has accepted it, so the wait asks for the
    // sent status as well as for exactly one note.
    ASSERT_TRUE(spinUntil([&] {
        const auto notes = voiceNotes(*alice);
        return notes.size() == 1 && notes.first()->status == MsgStatus::sent;
    }));
    EXPECT_EQ(page.session->phase(), RecPhase::idle);
    // The keyboard stayed with the composer all along.
    ASSERT_TRUE(QApplication::focusWidget());
    // The keys go to whichever widget has the focus and not to the field directly. The text
    // reaches the field only if recording did not leave the focus elsewhere.
    typeText(*QApplication::focusWidget(), QStringLiteral("ещё"));
    EXPECT_EQ(field.toPlainText(), QStringLiteral("ещё"));
    const ChatsModel::Message sent = voiceNotes(*alice).first();
    const std::optional<MediaRef> media = sent->media();
    ASSERT_TRUE(media);
    EXPECT_EQ(media->name, u"голосовое");
    EXPECT_EQ(media->mime, u"audio/mp4");
    ASSERT_TRUE(media->dur);
    // Both bounds allow 0.3 s: 2.0 - 0.3 = 1.7 below, and above it the time really held. If a slow
    // machine held the button for 2.6 s, up to 2.9 s is accepted.
    EXPECT_GE(*media->dur, 1.7);
    EXPECT_LE(*media->dur, heldSeconds + 0.3);
    ASSERT_TRUE(media->wave);
    EXPECT_EQ(media->wave->size(), 48);
    EXPECT_TRUE(sent->content->text().isEmpty()) << "no caption";
    EXPECT_FALSE(sent->content->reply()) << "no reply target";
    EXPECT_TRUE(voiceFolders().isEmpty());
    for (const qint64 pid : pids) {
        EXPECT_FALSE(processAlive(pid));
    }

    ASSERT_TRUE(spinUntil([&] { return voiceNotes(*bob).size() == 1; }));
    const std::optional<MediaRef> received = voiceNotes(*bob).first()->media();
    ASSERT_TRUE(received);
    // The file examined is the one bob downloads, so upload, storage and download are covered
    // along with the encoding.
    const QByteArray bytes = runSync(bob->media().fetch(*received));
    QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("note.m4a"));
    QFile write(file);
    ASSERT_TRUE(write.open(QIODevice::WriteOnly));
    write.write(bytes);
    write.close();
    const auto audio = streamOf(probeFile(file), "audio");
    ASSERT_FALSE(audio.is_null());
    EXPECT_EQ(audio.value("codec_name", ""), "aac");
    EXPECT_EQ(audio.value("profile", ""), "LC");
    EXPECT_EQ(audio.value("sample_rate", ""), "44100");
    EXPECT_EQ(audio.value("channels", 0), 1);
    // ffprobe gives the rate as text in bits per second, so it is parsed and divided by 1000.
    // Anything from 36 to 60 kbit/s passes, and a missing value becomes 0 and fails.
    EXPECT_NEAR(std::stod(audio.value("bit_rate", std::string("0"))) / 1000.0, 48.0, 12.0);
}

TEST_F(RecordButtonTest, LessThanSevenTenthsOfASecondIsTooShortAndSendsNothing) {
    const Page page = open(chatId);
    holdUntilRecording(page);
    // Half a second, less a margin for a busy machine's late timers.
    spinFor(400);
    lift(*page.button);
    ASSERT_TRUE(spinUntil([&] { return page.session->hint().has_value(); }));
    EXPECT_EQ(*page.session->hint(), kTooShort);
    EXPECT_EQ(fieldOf(*page.view).placeholderText(), kTooShort) << "the hint stands in the field";
    EXPECT_TRUE(voiceNotes(*alice).isEmpty());
    EXPECT_EQ(uploads(), 0);
    // Gone after its 3 s.
    spinFor(2500);
    // The hint lasts 3 s. It must still stand after 2.5 s and be gone within the next 1.5 s, which
    // leaves room for late timers on either side.
    EXPECT_TRUE(page.session->hint().has_value());
    ASSERT_TRUE(spinUntil([&] { return !page.session->hint(); }, 1500));
    EXPECT_EQ(fieldOf(*page.view).placeholderText(), u"Сообщение");
    EXPECT_TRUE(voiceFolders().isEmpty());
}

TEST_F(RecordButtonTest, AQuickTapTogglesTheModeAndStaysOnVoice) {
    const Page page = open(chatId);
    // Press and release follow each other at once, well inside the 250 ms of a long press, so this
    // counts as a tap and asks for the other mode.
    QTest::mouseClick(page.button, Qt::LeftButton);
    EXPECT_EQ(page.session->phase(), RecPhase::idle);
    EXPECT_EQ(page.session->mode(), RecMode::voice);
    ASSERT_TRUE(page.session->hint());
    EXPECT_EQ(*page.session->hint(), u"Кружки здесь не записываются — только голосовые");
    EXPECT_TRUE(haptics.contains(HapticKind::selection));
    // Longer than the 250 ms of a long press, so a timer left running by the tap would have
    // started a recording by now.
    spinFor(400);
    EXPECT_EQ(page.session->phase(), RecPhase::idle) << "no recording starts after the tap";
    EXPECT_TRUE(recorderPids().isEmpty());
}

TEST_F(RecordButtonTest, SlidingLeftCancelsPastOneHundredAndTenPixels) {
    const Page page = open(chatId);
    holdUntilRecording(page);
    const QList<qint64> pids = recorderPids();
    // At exactly 110 px the progress is full but the recording goes on. Only the next pixel
    // cancels it.
    moveBy(*page.button, {-110, 0});
    EXPECT_EQ(page.session->phase(), RecPhase::recording);
    EXPECT_DOUBLE_EQ(page.session->cancelProgress(), 1.0);
    moveBy(*page.button, {-111, 0});
    EXPECT_EQ(page.session->phase(), RecPhase::idle);
    // The recording is already cancelled while the button is still down, so this lift must neither
    // send anything nor bring up a hint.
    lift(*page.button, {-111, 0});
    ASSERT_TRUE(spinUntil([&] { return voiceFolders().isEmpty(); }));
    // The folder is already gone. The extra wait gives a late hint, note or upload the time to
    // appear before the checks for nothing.
    spinFor(300);
    EXPECT_FALSE(page.session->hint()) << "discarded without a message";
    EXPECT_TRUE(voiceNotes(*alice).isEmpty());
    EXPECT_EQ(uploads(), 0);
    for (const qint64 pid : pids) {
        EXPECT_FALSE(processAlive(pid));
    }
}

TEST_F(RecordButtonTest, SlidingUpLocksThenATapSends) {
    const Page page = open(chatId);
    holdUntilRecording(page);
    QElapsedTimer held;
    // Unlike in the two-second test this clock starts when recording already runs, so the note can
    // be slightly longer than the time measured. The upper bound allows 0.4 s for it.
    held.start();
    moveBy(*page.button, {0, -70});
    EXPECT_EQ(page.session->phase(), RecPhase::recording);
    EXPECT_DOUBLE_EQ(page.session->lockProgress(), 1.0);
    // As with cancelling, 70 px only fills the progress and 71 px locks.
    moveBy(*page.button, {0, -71});
    EXPECT_EQ(page.session->phase(), RecPhase::locked);
    EXPECT_TRUE(haptics.contains(HapticKind::heavy));
    EXPECT_TRUE(page.bar->cancelButton().isVisible());
    lift(*page.button, {0, -71});
    spinFor(1000);
    EXPECT_EQ(page.session->phase(), RecPhase::locked) << "lifting keeps recording";
    EXPECT_FALSE(recorderPids().isEmpty());
    // In the locked state the same button sends on a click. Elsewhere a click only switches the
    // mode.
    QTest::mouseClick(page.button, Qt::LeftButton);
    const double heldSeconds = double(held.elapsed()) / 1000;
    ASSERT_TRUE(spinUntil([&] {
        const auto notes = voiceNotes(*alice);
        return notes.size() == 1 && notes.first()->status == MsgStatus::sent;
    }));
    // As long as it was held, which a loaded machine stretches past the
    // second the test waits.
    const double seconds = *voiceNotes(*alice).first()->media()->dur;
    // The second spent locked, less a margin for sound lost at the start and end.
    EXPECT_GE(seconds, 0.6);
    EXPECT_LE(seconds, heldSeconds + 0.4);
}

TEST_F(RecordButtonTest, CancelOfALockedRecordingDiscardsIt) {
    const Page page = open(chatId);
    holdUntilRecording(page);
    moveBy(*page.button, {0, -71});
    lift(*page.button, {0, -71});
    ASSERT_EQ(page.session->phase(), RecPhase::locked);
    QTest::mouseClick(&page.bar->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(page.session->phase(), RecPhase::idle);
    // The phase is idle at once, but the folder and the recorder process go a little later, so
    // they are waited for.
    ASSERT_TRUE(spinUntil([&] { return voiceFolders().isEmpty() && recorderPids().isEmpty(); }));
    spinFor(300);
    EXPECT_TRUE(voiceNotes(*alice).isEmpty());
    EXPECT_EQ(uploads(), 0);
}

TEST_F(RecordButtonTest, LiftingWhileTheMicrophoneStartsCancelsWithAHint) {
    // A microphone that takes a moment to deliver its first sound.
    StubPrograms stubs;
    // The stub takes the place of parecord and waits 0.8 s before it runs the real one, which
    // keeps the session in its starting phase long enough to lift the button. With exec the shell
    // becomes parecord under the same process id, so no extra process is left to look for. The
    // stub must be in place before the press.
    stubs.add(QStringLiteral("parecord"), QStringLiteral("sleep 0.8\nexec /usr/bin/parecord \"$@\""));
    const Page page = open(chatId);
    press(*page.button);
    ASSERT_TRUE(spinUntil([&] { return page.session->phase() == RecPhase::starting; }));
    lift(*page.button);
    // The lift does not end the start at once. The phase is still starting here, and the hint and
    // the idle phase follow later.
    EXPECT_EQ(page.session->phase(), RecPhase::starting);
    ASSERT_TRUE(spinUntil([&] { return page.session->hint().has_value(); }));
    EXPECT_EQ(*page.session->hint(), kHold);
    EXPECT_EQ(page.session->phase(), RecPhase::idle);
    ASSERT_TRUE(spinUntil([&] { return voiceFolders().isEmpty() && recorderPids().isEmpty(); }));
    EXPECT_TRUE(voiceNotes(*alice).isEmpty());
}

TEST_F(RecordButtonTest, ClosingTheChatWhileTheMicrophoneStartsLeavesNothing) {
    StubPrograms stubs;
    stubs.add(QStringLiteral("parecord"), QStringLiteral("sleep 0.8\nexec /usr/bin/parecord \"$@\""));
    Root &root = rootOf(*alice);
    ChatView &view = openChat(root, chatId);
    QWidget &button = view.composer()->recordButton();
    auto *session = view.findChild<RecordSession *>();
    press(button);
    // Waiting for the folder as well makes sure there is something to clean up. Otherwise the
    // check at the end could pass because nothing had been created yet.
    ASSERT_TRUE(spinUntil([&] { return session->phase() == RecPhase::starting && !voiceFolders().isEmpty(); }));
    // Leaving for the home screen closes the chat, so the view, its button and its session are not
    // used from here on.
    shellOf(root).controller().home();
    ASSERT_TRUE(spinUntil([&] { return !shellOf(root).detail(); }));
    EXPECT_TRUE(spinUntil([&] { return voiceFolders().isEmpty() && recorderPids().isEmpty(); }))
        << "the folder and the starting microphone go with the page";
}

TEST_F(RecordButtonTest, AGroupWithRoundVideosOnlyGivesCircleModeAndTheLinuxMessage) {
    // Voice notes are forbidden and round videos allowed, so the session has to start in circle
    // mode although it cannot record one here.
    memberGroup(false, true);
    const Page page = open(kGroup);
    EXPECT_TRUE(page.button->isVisible());
    EXPECT_EQ(page.session->mode(), RecMode::circle);
    EXPECT_EQ(page.button->accessibleName(), u"Удерживайте, чтобы записать кружок. Нажатие — переключить на голосовое");
    press(*page.button);
    ASSERT_TRUE(spinUntil([&] { return !snackOver(*page.view).isEmpty(); }));
    // simplified() turns line breaks and repeated spaces into single spaces, so the comparison
    // does not depend on how the message is wrapped.
    EXPECT_EQ(snackOver(*page.view).simplified(),
              u"На Linux кружки пока не записываются: камера здесь не поддерживается. Голосовые работают");
    lift(*page.button);
    EXPECT_EQ(page.session->phase(), RecPhase::idle);
    EXPECT_TRUE(recorderPids().isEmpty());
    // A tap asks for voice notes, which the group forbids.
    QTest::mouseClick(page.button, Qt::LeftButton);
    ASSERT_TRUE(page.session->hint());
    EXPECT_EQ(*page.session->hint(), u"Голосовые в этой группе выключены");
    // The refused switch must leave the mode as it was, not end in one that the group forbids.
    EXPECT_EQ(page.session->mode(), RecMode::circle);
}

TEST_F(RecordButtonTest, AGroupWithoutBothShowsNoButton) {
    memberGroup(false, false);
    const Page page = open(kGroup);
    // isVisibleTo() asks whether the button would show if the view did, so the result comes from
    // the button's own hidden state and not from a window that is not on screen.
    EXPECT_FALSE(page.button->isVisibleTo(page.view));
}

} // namespace
} // namespace tazu::test

namespace tazu::test {
namespace {

TEST(RecordTimingsTest, ProductionValues) {
    // Default values, with nothing changed for tests. The waits in the tests above are chosen
    // around them: 400 ms is longer than the long press of 250 but shorter than the 0.7 s a note
    // needs, and 2500 ms ends before the hint does at 3000.
    const RecordTimings timings;
    EXPECT_EQ(timings.longPress.count(), 250);
    EXPECT_EQ(timings.tick.count(), 100);
    EXPECT_EQ(timings.hint.count(), 3000);
    EXPECT_EQ(timings.recorder.startLimit.count(), 10000);
    EXPECT_EQ(RecordSession::kCancelSlide, 110);
    EXPECT_EQ(RecordSession::kLockSlide, 70);
    EXPECT_EQ(RecordSession::kShortestSeconds, 0.7);
}

} // namespace
} // namespace tazu::test
