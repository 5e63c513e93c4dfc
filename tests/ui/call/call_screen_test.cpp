// The call screen's buttons, layers and sharing flow over a recording host.
#include "call_screen_world.h"

#include "app/data/qstring_print.h"
#include "app/ui/call/call_screen_layers.h"
#include "app/ui/call/call_style.h"
#include "app/ui/call/call_text.h"
#include "app/ui/call/call_video.h"
#include "app/ui/kit/animation.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/dialog.h"
#include "app/ui/kit/snack_bar_host.h"

#include <QAccessible>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

#include <functional>

namespace tazu::test {
namespace {

// Adds nothing to the shared fixture. The tests start a call on the host, call shown() to build
// the screen, then change the session's fields directly and call host.notify(). The fields are
// plain values, so it is that signal which hands the session to the screen again.
class CallScreenTest : public CallScreenWorld {};

// Starts with video true and outgoing false. A voice call, tried at the end, must lose the middle
// button, because answering without video is a choice only where video was offered.
TEST_F(CallScreenTest, IncomingVideoOffersToAnswerWithoutVideo) {
    host.start(CallPhase::incoming, true, false);
    shown();
    EXPECT_EQ(labels(), (QStringList{QStringLiteral("Отклонить"), QStringLiteral("Без видео"), QStringLiteral("Ответить")}));
    EXPECT_TRUE(button("answer").look().pulsing);
    // The host just records accept() and decline() and leaves the phase alone, so the call keeps
    // ringing and all three buttons can be pressed in turn. The x of 38 is half of 76, the least
    // button width checked further down.
    QTest::mouseClick(&button("noVideo"), Qt::LeftButton, {}, QPoint(38, 30));
    QTest::mouseClick(&button("answer"), Qt::LeftButton, {}, QPoint(38, 30));
    QTest::mouseClick(&button("decline"), Qt::LeftButton, {}, QPoint(38, 30));
    EXPECT_EQ(host.calls, (QStringList{QStringLiteral("accept(voice)"), QStringLiteral("accept(video)"),
                                       QStringLiteral("decline")}));

    // start() replaces the session without a signal. The screen already exists, so notify() is
    // what passes it the new one.
    host.start(CallPhase::incoming, false, false);
    host.notify();
    EXPECT_EQ(labels(), (QStringList{QStringLiteral("Отклонить"), QStringLiteral("Ответить")}));
}

// The controls must keep their rectangle when the buttons go, or the rest of the layout would jump
// at the moment the call ends.
TEST_F(CallScreenTest, TheEndShowsNoButtonsAtTheSameHeightAndNoMinimize) {
    CallSession &s = host.start(CallPhase::active, false);
    CallScreen &screen = shown();
    ASSERT_TRUE(screen.minimizeButton());
    const QRect before = screen.controls().geometry();
    s.phase = CallPhase::ended;
    s.endMessage = QStringLiteral("Собеседник положил трубку");
    host.notify();
    EXPECT_TRUE(labels().isEmpty());
    EXPECT_EQ(screen.controls().geometry(), before);
    // minimizeButton() returns null once the call has ended, so callers have to test it before
    // use.
    EXPECT_FALSE(screen.minimizeButton());
    EXPECT_EQ(screen.status().text(), QStringLiteral("Собеседник положил трубку"));
}

TEST_F(CallScreenTest, LabelsFollowTheDevices) {
    // One button's look in one device state: set changes a fresh active video session, and the
    // button named here must then carry the label and highlight.
    struct Case {
        std::function<void(CallSession &)> set;
        const char *button;
        QString label;
        bool highlighted;
    };
    // start() gives each session a microphone track, so the rows with an empty setter check the
    // plain look, and the missing microphone has to be made by resetting the track. The highlight
    // does not simply mean busy: an opening camera has it, while an opening microphone does not.
    const QList<Case> cases{
        {[](CallSession &s) { s.camBusy = true; }, "camera", QStringLiteral("Включаю…"), true},
        {[](CallSession &s) { s.camOn = true; s.camTrack = RecordingCallHost::track(RtcMediaKind::video); },
         "camera", QStringLiteral("Камера"), false},
        {[](CallSession &s) { s.micBusy = true; }, "mic", QStringLiteral("Включаю…"), false},
        {[](CallSession &s) { s.micTrack.reset(); }, "mic", QStringLiteral("Нет микрофона"), true},
        {[](CallSession &s) { s.micOn = false; }, "mic", QStringLiteral("Без звука"), true},
        {[](CallSession &) {}, "mic", QStringLiteral("Микрофон"), false},
        {[](CallSession &s) { s.screenStarting = true; }, "screen", QStringLiteral("Открываю…"), false},
        {[](CallSession &s) { s.sharing = true; }, "screen", QStringLiteral("Не показывать"), true},
        {[](CallSession &) {}, "screen", QStringLiteral("Экран"), false},
        {[](CallSession &) {}, "devices", QStringLiteral("Устройства"), false},
        {[](CallSession &) {}, "hangup", QStringLiteral("Завершить"), false},
    };
    // The session is new in each round but the screen is the same one, since shown() builds it
    // once. A look left over from the previous row would therefore fail the next one.
    for (const Case &c : cases) {
        CallSession &s = host.start(CallPhase::active, true);
        c.set(s);
        shown();
        const CallButton &b = button(c.button);
        EXPECT_EQ(b.look().label, c.label) << c.button;
        EXPECT_EQ(b.look().highlighted, c.highlighted) << c.label.toStdString();
        EXPECT_TRUE(b.isEnabled());
    }
}

// The badge depends on two fields together. No track and not busy shows it; no track while busy
// hides it, because the microphone may still arrive; a track with busy cleared hides it as well.
TEST_F(CallScreenTest, TheBadgeMarksAMissingMicrophoneNotOneOpening) {
    CallSession &s = host.start(CallPhase::active, false);
    s.micTrack.reset();
    shown();
    EXPECT_TRUE(button("mic").look().badge);
    s.micBusy = true;
    host.notify();
    EXPECT_FALSE(button("mic").look().badge);
    s.micBusy = false;
    s.micTrack = RecordingCallHost::track(RtcMediaKind::audio);
    host.notify();
    EXPECT_FALSE(button("mic").look().badge);
}

// Flipping needs three things at once: a camera track, the camera switched on and more than one
// camera.
TEST_F(CallScreenTest, FlipOnlyWithALiveCameraAndAnotherOne) {
    struct Case {
        bool track;
        bool on;
        int cameras;
        bool shown;
    };
    // The first row meets all the conditions. Each later row breaks exactly one of them: one
    // camera instead of two, the camera off, or no track. A condition dropped from the screen's
    // rule thus fails a row of its own.
    for (const Case c : {Case{true, true, 2, true}, Case{true, true, 1, false}, Case{true, false, 2, false},
                         Case{false, true, 2, false}}) {
        CallSession &s = host.start(CallPhase::active, true);
        if (c.track) {
            s.camTrack = RecordingCallHost::track(RtcMediaKind::video);
        }
        s.camOn = c.on;
        s.cameraCount = c.cameras;
        shown();
        EXPECT_EQ(labels().contains(QStringLiteral("Повернуть")), c.shown) << c.track << c.on << c.cameras;
    }
}

// The session is set up so that all the buttons under test exist: a live camera and two cameras
// bring out the flip button, and sharing turns the screen button into one that stops.
TEST_F(CallScreenTest, EveryButtonCallsItsOperation) {
    CallSession &s = host.start(CallPhase::active, true);
    s.camTrack = RecordingCallHost::track(RtcMediaKind::video);
    s.camOn = true;
    s.cameraCount = 2;
    s.sharing = true;
    CallScreen &screen = shown();
    // The order of the names fixes the order of the expected calls. The button is looked up afresh
    // in each round, after pending events have run, because the devices click makes the host
    // change its session and notify the screen.
    for (const char *name : {"camera", "flip", "screen", "mic", "devices", "hangup"}) {
        QTest::mouseClick(&button(name), Qt::LeftButton, {}, button(name).rect().center());
        QApplication::processEvents();
    }
    // Still there after the hangup click, because the host records hangup() without moving the
    // call to its ended phase.
    QTest::mouseClick(screen.minimizeButton(), Qt::LeftButton);
    EXPECT_EQ(host.calls, (QStringList{QStringLiteral("toggleCam"), QStringLiteral("flipCamera"),
                                       QStringLiteral("stopScreen"), QStringLiteral("toggleMic"),
                                       QStringLiteral("devices(open)"), QStringLiteral("hangup"),
                                       QStringLiteral("minimize")}));
}

// The accessible name has to equal the visible label, so a label that changes with the device
// state is also what a screen reader says.
TEST_F(CallScreenTest, ButtonsAreAnnouncedByTheirLabels) {
    host.start(CallPhase::active, false);
    shown();
    for (CallButton *b : screen->controls().buttons()) {
        // Qt keeps and owns this interface, so the test must not delete it.
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(b);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->role(), QAccessible::Button);
        EXPECT_EQ(a->text(QAccessible::Name), b->look().label);
        // A button may grow with its label, but only between these two widths.
        EXPECT_GE(b->width(), 76);
        EXPECT_LE(b->width(), 116);
    }
}

// Follows one call through three layouts: the own camera over the whole screen while it rings out,
// the avatar with a small preview once active, and the peer's video with the preview still on top.
TEST_F(CallScreenTest, AnOutgoingVideoCallShowsTheOwnCameraUntilActive) {
    CallSession &s = host.start(CallPhase::outgoing, true);
    s.camTrack = RecordingCallHost::track(RtcMediaKind::video);
    s.camOn = true;
    CallScreen &screen = shown();
    EXPECT_TRUE(screen.videoMode());
    EXPECT_TRUE(screen.selfView().isVisible());
    // The own picture is mirrored and fills its area. The peer's picture, checked at the end, must
    // not be mirrored.
    EXPECT_TRUE(screen.selfView().mirrored());
    EXPECT_TRUE(screen.selfView().cover());
    EXPECT_FALSE(screen.preview().isVisible());
    EXPECT_EQ(screen.name().text(), QStringLiteral("Боб"));
    EXPECT_FALSE(screen.pulse().isVisible());

    // Active without the peer's video: the avatar and the small preview.
    s.phase = CallPhase::active;
    // Taken from the host's clock, the same one the session was given, so the running time starts
    // at zero.
    s.activeSince = host.clock->monotonicMs();
    host.notify();
    EXPECT_FALSE(screen.videoMode());
    EXPECT_FALSE(screen.selfView().isVisible());
    EXPECT_TRUE(screen.pulse().isVisible());
    ASSERT_TRUE(screen.preview().isVisible());
    // The preview sits 14 from the right edge and 64 from the top. At a width of 800 its left edge
    // is 800 - 14 - 150 = 636.
    EXPECT_EQ(screen.preview().geometry(), QRect(800 - 14 - 150, 64, 150, 210));
    // A narrower screen also gets a smaller preview: at 500 the left edge is 500 - 14 - 104 = 382.
    // No events are processed before the check, so the new place must be set within the resize
    // itself.
    screen.resize(500, 600);
    EXPECT_EQ(screen.preview().geometry(), QRect(500 - 14 - 104, 64, 104, 145));

    // The peer's video over the whole screen.
    s.showRemoteVideo = true;
    host.notify();
    EXPECT_TRUE(screen.videoMode());
    EXPECT_TRUE(screen.remoteVideo().isVisible());
    EXPECT_FALSE(screen.remoteVideo().view().mirrored());
    EXPECT_TRUE(screen.preview().isVisible());
}

// The whole list of pills is compared, so a voice call with nothing else to report shows the
// encryption pill and no other.
TEST_F(CallScreenTest, AVoiceCallShowsNoVideo) {
    CallSession &s = host.start(CallPhase::active, false);
    s.activeSince = host.clock->monotonicMs();
    CallScreen &screen = shown();
    EXPECT_FALSE(screen.videoMode());
    EXPECT_FALSE(screen.remoteVideo().isVisible());
    EXPECT_FALSE(screen.selfView().isVisible());
    EXPECT_FALSE(screen.preview().isVisible());
    EXPECT_EQ(screen.pills(), QStringList{QStringLiteral("Сквозное шифрование")});
}

// The order is part of the check: encryption, then sharing, then the peer's microphone.
TEST_F(CallScreenTest, PillsOfSharingAndThePeersMicrophone) {
    CallSession &s = host.start(CallPhase::active, false);
    s.sharing = true;
    s.peerMic = false;
    CallScreen &screen = shown();
    EXPECT_EQ(screen.pills(), (QStringList{QStringLiteral("Сквозное шифрование"),
                                           QStringLiteral("Собеседник видит ваш экран"),
                                           QStringLiteral("У собеседника выключен микрофон")}));
    // peerMic is still false here, yet the text for a microphone that does not work has to replace
    // the one for a muted microphone, not join it.
    s.peerNoMic = true;
    host.notify();
    EXPECT_TRUE(screen.pills().contains(QStringLiteral("У собеседника не работает микрофон")));
    EXPECT_FALSE(screen.pills().contains(QStringLiteral("У собеседника выключен микрофон")));
    // Outside the active phase one of the three pills goes. Just the count is checked, from three
    // down to two.
    s.phase = CallPhase::outgoing;
    host.notify();
    EXPECT_EQ(screen.pills().size(), 2);
}

// Both texts are set at once, so the hint has two lines, the microphone's problem before the
// notice.
TEST_F(CallScreenTest, TheHintStandsUnderTheStatusOrInABoxOverVideo) {
    CallSession &s = host.start(CallPhase::active, true);
    s.micProblem = QStringLiteral("Микрофон занят другой программой");
    s.notice = QStringLiteral("Камера не открылась");
    CallScreen &screen = shown(QSize(1000, 700));
    ASSERT_TRUE(screen.hint());
    EXPECT_EQ(screen.hint()->text(), QStringLiteral("Микрофон занят другой программой\nКамера не открылась"));
    // Positions are mapped to the screen because y() alone is relative to a widget's own parent,
    // and the two labels need not share one.
    EXPECT_GT(screen.hint()->mapTo(&screen, QPoint(0, 0)).y(), screen.status().mapTo(&screen, QPoint(0, 0)).y());

    s.showRemoteVideo = true;
    host.notify();
    // The hint is asked for again after the change to video instead of keeping the earlier
    // pointer, since the label may have been rebuilt inside its box.
    ASSERT_TRUE(screen.hint());
    QWidget *box = screen.hint()->parentWidget();
    EXPECT_LE(box->width(), 520);
    EXPECT_LT(box->geometry().bottom(), screen.controls().geometry().top());
    // Measured at the label's own width: each message must fit on one line, or the count would
    // exceed two.
    EXPECT_EQ(screen.hint()->lines(screen.hint()->width()).size(), 2);

    // With both texts gone hint() is null, not an empty label.
    s.micProblem.reset();
    s.notice.reset();
    host.notify();
    EXPECT_FALSE(screen.hint());
}

// Once the viewer has changed the fit by a double click, a later change of the session must not
// set it back to the default.
TEST_F(CallScreenTest, ADoubleClickKeepsTheOtherFit) {
    CallSession &s = host.start(CallPhase::active, true);
    s.showRemoteVideo = true;
    CallScreen &screen = shown();
    // No frame yet: fitted inside, black.
    EXPECT_FALSE(screen.remoteVideo().view().cover());
    // The pixel read below is the middle of the 800 by 600 screen, where the avatar view would not
    // be plain black.
    const QImage black = screen.grab().toImage();
    EXPECT_EQ(QColor(black.pixel(400, 300)), QColor(Qt::black));
    QTest::mouseDClick(&screen.remoteVideo(), Qt::LeftButton, {}, QPoint(400, 300));
    EXPECT_TRUE(screen.remoteVideo().view().cover());
    // A shared screen is fitted inside by default, so the view would drop back to false here if
    // the default were applied again over the viewer's choice.
    s.peerScreen = true;
    host.notify();
    EXPECT_TRUE(screen.remoteVideo().view().cover());
    QTest::mouseDClick(&screen.remoteVideo(), Qt::LeftButton, {}, QPoint(400, 300));
    EXPECT_FALSE(screen.remoteVideo().view().cover());
}

// The name looks like markup on purpose. Read as rich text, it would be drawn without its tags and
// the exact text would not be found among the drawn ones.
TEST_F(CallScreenTest, NamesAreShownLiterallyAndLongOnesElideOrWrap) {
    host.start(CallPhase::ended, false, true, QStringLiteral("<b>x</b>"));
    host.call->endMessage = QString(QStringLiteral("Очень длинное сообщение о конце звонка ")).repeated(8);
    CallScreen &screen = shown(QSize(420, 700));
    EXPECT_TRUE(texts(screen).contains(QStringLiteral("<b>x</b>")));
    // The end message wraps, every line inside the screen.
    EXPECT_GT(screen.status().lines(screen.status().width()).size(), 2);
    // Each drawn text must lie inside its clip. The clip is widened by one pixel on every side so
    // that rounding of text boxes does not count as an overflow.
    for (const DrawnText &t : recordTexts(screen)) {
        EXPECT_TRUE(t.clip.adjusted(-1, -1, 1, 1).contains(t.box)) << t.text.toStdString();
    }
    // A long name takes two lines in the avatar view.
    host.start(CallPhase::active, false, true, QString(QStringLiteral("Бесконечно длинное имя ")).repeated(6));
    host.notify();
    EXPECT_EQ(screen.name().lines(screen.name().width()).size(), 2);
    EXPECT_TRUE(screen.name().lines(screen.name().width()).last().endsWith(u'…'));
}

// In a proportional font 1 is narrower than 4 or 8, so the time would shift sideways each second
// unless every character had a fixed cell. The test compares 00:11 with 00:48.
TEST_F(CallScreenTest, TheStatusDigitsKeepTheirPlaces) {
    CallSession &s = host.start(CallPhase::active, false);
    s.activeSince = host.clock->monotonicMs() - 11'000;
    CallScreen &screen = shown();
    // Collects the centre of each drawn piece, not its left edge: digits of different widths
    // centred in equal cells share centres but not edges.
    const auto digitBoxes = [&] {
        QList<double> lefts;
        for (const DrawnText &t : recordTexts(screen.status())) {
            lefts.append(t.box.center().x());
        }
        return lefts;
    };
    const QList<double> eleven = digitBoxes();
    s.activeSince = host.clock->monotonicMs() - 48'000;
    host.notify();
    const QList<double> fortyEight = digitBoxes();
    // Five pieces for a text such as 00:11 means the characters are drawn one by one. The count is
    // asserted first because the loop indexes both lists up to four.
    ASSERT_EQ(eleven.size(), 5);
    ASSERT_EQ(fortyEight.size(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(eleven[i], fortyEight[i], 0.01) << i;
    }
}

TEST_F(CallScreenTest, KeptDrawingsShowEachChange) {
    CallSession &s = host.start(CallPhase::active, false);
    s.activeSince = host.clock->monotonicMs() - 11'000;
    CallScreen &screen = shown();
    CallButton &mic = button("mic");
    // Grabs the widget before and after the change and reports whether any pixel differs. A
    // drawing that is kept and not renewed would give two equal images.
    const auto changes = [&](QWidget &part, const std::function<void()> &change) {
        const QImage before = part.grab().toImage();
        change();
        return part.grab().toImage() != before;
    };
    EXPECT_TRUE(changes(screen.status(), [&] {
        s.activeSince = host.clock->monotonicMs() - 48'000;
        host.notify();
    })) << "the running time";
    EXPECT_TRUE(changes(mic, [&] {
        s.micOn = false;
        host.notify();
    })) << "the microphone off";
    // Pressed without a release, so the grab after it catches the button while it is held down.
    // The release afterwards lifts it again.
    EXPECT_TRUE(changes(mic, [&] { QTest::mousePress(&mic, Qt::LeftButton, {}, QPoint(38, 30)); })) << "pressed";
    QTest::mouseRelease(&mic, Qt::LeftButton, {}, QPoint(38, 30));
}

// The animations must follow the setting by themselves: neither the session nor the host signals
// anything between the switches.
TEST_F(CallScreenTest, ReducedMotionStillsTheBackdropAndBothPulses) {
    host.start(CallPhase::incoming, true, false);
    CallScreen &screen = shown();
    EXPECT_TRUE(screen.backdrop().cycle().isRunning());
    Animation::setReducedMotion(true);
    EXPECT_FALSE(screen.backdrop().cycle().isRunning());
    EXPECT_FALSE(screen.pulse().rings().isRunning());
    EXPECT_FALSE(button("answer").pulse().isRunning());
    // Stopping the pulse is not enough, as it could halt half way and leave the button enlarged;
    // the scale has to return to exactly 1.
    EXPECT_EQ(button("answer").scale(), 1.0);
    // The setting is static and outlives this test, so it has to be put back or later tests in the
    // same process would run without motion. The checks above are EXPECTs, which do not return
    // early and skip this.
    Animation::setReducedMotion(false);
    EXPECT_TRUE(screen.backdrop().cycle().isRunning());
    EXPECT_TRUE(screen.pulse().rings().isRunning());
    EXPECT_TRUE(button("answer").pulse().isRunning());
}

TEST_F(CallScreenTest, TheBackdropFadesToThePhasesColours) {
    CallSession &s = host.start(CallPhase::outgoing, false);
    CallScreen &screen = shown();
    const CallBackdrop::Colours ringing = screen.backdrop().shown();
    s.phase = CallPhase::active;
    host.notify();
    // Right after the phase change the old colours are still on show, since the fade starts from
    // them instead of jumping to the new ones.
    EXPECT_EQ(screen.backdrop().shown(), ringing);
    ASSERT_TRUE(screen.backdrop().fade().isRunning());
    // The animation inside the fade is moved to 700 ms by hand, which avoids waiting in real time
    // and makes the colours read next independent of the machine's speed.
    auto *fade = screen.backdrop().fade().findChild<QVariantAnimation *>();
    ASSERT_TRUE(fade);
    fade->setCurrentTime(700);
    const CallBackdrop::Colours active = screen.backdrop().shown();
    EXPECT_NE(active, ringing);
    // Green on the active call's gradient.
    EXPECT_GT(qGreen(active[0]), qBlue(active[0]));
    // The first colour is enough to tell the two apart: blue outweighs green while ringing, green
    // outweighs blue once active.
    EXPECT_GT(qBlue(ringing[0]), qGreen(ringing[0]));
}

// The backdrop copies rows of one strip instead of painting the gradient
// itself: what it shows must still be that gradient, for steep and shallow
// slopes and for a repaint of part of it.
TEST(CallBackdropTest, DrawsTheDiagonalGradientWholeAndInPart) {
    const CallBackdrop::Colours colours{call_style::kActive[0], call_style::kActive[1], call_style::kActive[2]};
    // The three sizes give diagonals of different slope: 384/683 is about 0.56, 500/300 about 1.67
    // and 90/640 about 0.14.
    for (const QSize size : {QSize(683, 384), QSize(300, 500), QSize(640, 90)}) {
        CallBackdrop backdrop;
        backdrop.resize(size);
        backdrop.setColours(colours);
        QImage expected(size, QImage::Format_RGB32);
        {
            // The reference runs from corner to corner with the middle colour at one half. The
            // painter below is a temporary, so it has finished with the image by the end of its
            // statement.
            QLinearGradient gradient(QPointF(0, 0), QPointF(size.width(), size.height()));
            gradient.setColorAt(0, QColor::fromRgba(colours[0]));
            gradient.setColorAt(0.5, QColor::fromRgba(colours[1]));
            gradient.setColorAt(1, QColor::fromRgba(colours[2]));
            QPainter(&expected).fillRect(expected.rect(), gradient);
        }
        // An area away from all four edges. For 683 by 384 it starts at 227, 96 and measures 341
        // by 192, so a strip offset counted from the painted area instead of the widget would
        // show.
        const QRect part(size.width() / 3, size.height() / 4, size.width() / 2, size.height() / 2);
        for (const QRect &area : {QRect(QPoint(), size), part}) {
            QImage drawn(size, QImage::Format_RGB32);
            drawn.fill(Qt::black);
            // The target offset equals the source area's corner, which puts each pixel where it
            // has in the whole widget. Both images can then be cut by the same rectangle, and the
            // black around it is never compared.
            backdrop.render(&drawn, area.topLeft(), QRegion(area));
            EXPECT_EQ(differingPixels(drawn.copy(area), expected.copy(area)), 0)
                << size.width() << "x" << size.height() << " in " << area.x() << "," << area.y();
        }
    }
}

TEST_F(CallScreenTest, TheHostsMessagesShowInPassing) {
    host.start(CallPhase::active, true);
    CallScreen &screen = shown();
    const QString text = QStringLiteral("Камера занята другой программой — осталась прежняя");
    // Sent by the host's own signal, with no change to the session. Events are processed before
    // the bar is looked up.
    emit host.message(text);
    QApplication::processEvents();
    QWidget *bar = SnackBarHost::of(screen).current();
    ASSERT_TRUE(bar);
    EXPECT_TRUE(texts(*bar).contains(text));
}

// The host's list of sources starts empty, so the click has nothing to offer and must end in a
// message without calling startScreen().
TEST_F(CallScreenTest, NoSourcesSaysSoForFourSeconds) {
    host.start(CallPhase::active, false);
    CallScreen &screen = shown();
    QTest::mouseClick(&button("screen"), Qt::LeftButton, {}, button("screen").rect().center());
    QApplication::processEvents();
    QWidget *bar = SnackBarHost::of(screen).current();
    ASSERT_TRUE(bar);
    EXPECT_TRUE(texts(*bar).contains(QStringLiteral("Не нашлось, что показать")));
    auto *timer = bar->findChild<QTimer *>();
    ASSERT_TRUE(timer);
    // Reads the interval of the bar's timer instead of waiting the four seconds.
    EXPECT_EQ(timer->interval(), 4000);
    EXPECT_TRUE(host.calls.isEmpty());
}

TEST_F(CallScreenTest, ATileSharesItsSourceAndCancelSharesNothing) {
    host.start(CallPhase::active, false);
    host.sources = {{QStringLiteral("screen:0"), QStringLiteral("screen"), QString(), std::nullopt},
                    {QStringLiteral("window:42"), QStringLiteral("window"), QStringLiteral("Почта"), std::nullopt}};
    CallScreen &screen = shown();
    // Clicks the screen button and waits for a picker that is visible and not finished. The second
    // condition matters on the second use, when the cancelled dialog may still be a child of the
    // screen under the same name.
    const auto open = [&] {
        QTest::mouseClick(&button("screen"), Qt::LeftButton, {}, button("screen").rect().center());
        Dialog *dialog = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            dialog = screen.findChild<Dialog *>(QStringLiteral("screenPicker"));
            return dialog && dialog->isVisible() && !dialog->isFinished();
        }));
        return dialog;
    };
    Dialog *dialog = open();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(texts(*dialog).contains(QStringLiteral("Что показать собеседнику?")));
    QTest::mouseClick(dialog->action(0), Qt::LeftButton);
    // A wrongly started share could arrive a moment later, so the event loop gets a short time
    // before the record is checked to be empty.
    QTest::qWait(10);
    EXPECT_TRUE(host.calls.isEmpty());

    dialog = open();
    ASSERT_TRUE(dialog);
    QAbstractButton *mail = nullptr;
    for (QAbstractButton *b : dialog->findChildren<QAbstractButton *>()) {
        if (b->text() == QStringLiteral("Почта")) {
            mail = b;
        }
    }
    ASSERT_TRUE(mail);
    QTest::mouseClick(mail, Qt::LeftButton, {}, mail->rect().center());
    // The choice reaches the host through the event loop, so the test waits up to two seconds for
    // the first call and then compares the full id of the source.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !host.calls.isEmpty(); }, 2000));
    EXPECT_EQ(host.calls, QStringList{QStringLiteral("startScreen(window:42)")});
}

} // namespace
} // namespace tazu::test
