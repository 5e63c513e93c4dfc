// The devices panel, the call bar and the layer round the app, over a
// recording host.
#include "call_screen_world.h"

#include "app/data/qstring_print.h"
#include "app/ui/call/call_bar.h"
#include "app/ui/call/call_devices_panel.h"
#include "app/ui/call/call_layer.h"
#include "app/ui/call/call_screen_layers.h"
#include "app/ui/kit/animation.h"
#include "app/ui/call/call_text.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/icon_button.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/menu.h"
#include "app/ui/kit/spinner.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/kit/tooltip_bubble.h"

#include <QLineEdit>
#include <QVariantAnimation>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tazu::test {
namespace {

// Tests the call's device panel, its bar and the layer that puts them round the app, with no real
// call behind them. The host stands in for the call: tests start a session on it, change the
// session's fields and call host.notify() so that the widgets read them again. What the widgets
// ask for comes back as strings in host.calls, which tests compare or expect to stay empty. Device
// lists are answered by hand through host.deviceList, so the loading state can be held and
// examined. Later tests build the bar and the layer directly instead of using the panel's screen.
const QString kSystem = QStringLiteral("Как в системе");

// Ids and kinds are plain ASCII, while a label may be Cyrillic and is therefore passed as a
// QString; fromLatin1 would garble it.
RtcDevice device(const char *id, const char *kind, const QString &label) {
    return {QString::fromLatin1(id), QString::fromLatin1(kind), label};
}

class CallPanelsTest : public CallScreenWorld {
protected:
    // The screen with its devices panel open and answered with `list`.
    CallDevicesPanel &panel(const CallDeviceList &list) {
        // Set before the screen is made, so it comes up with the panel already open. host.start()
        // must have run, because the session is dereferenced here.
        host.call->devicesOpen = true;
        CallScreen &screen = shown();
        CallDevicesPanel *p = screen.devicesPanel();
        EXPECT_TRUE(p && p->isVisible());
        // Checked before the answer is given, which shows that the panel asked and is waiting.
        EXPECT_TRUE(p->loading());
        host.deviceList.complete(list);
        // Completing the list does not update the panel on the spot; that happens as the event
        // loop runs, hence the wait.
        EXPECT_TRUE(QTest::qWaitFor([p] { return !p->loading(); }, 2000));
        QApplication::processEvents();
        return *p;
    }

    // Groups are told apart by their titles. Null means that the panel has no such group, which is
    // itself the expected result when no output is listed.
    static DeviceGroup *group(CallDevicesPanel &p, const QString &title) {
        for (DeviceGroup *g : p.groups()) {
            if (g->fields().title == title) {
                return g;
            }
        }
        return nullptr;
    }

    // The number is the position within one group: 0 is the system's choice and the devices follow
    // from 1. In twoMics the headset is 1 and the unnamed microphone is 2, because "default" gets
    // no entry of its own.
    static QAbstractButton *entry(DeviceGroup &g, int index) {
        return g.findChild<QAbstractButton *>(QStringLiteral("device%1").arg(index));
    }

    // Three listed inputs that should give only two devices beside the system's entry. One label
    // holds markup that must not be interpreted, and one is empty and needs a made-up name. The
    // closing nullopt means that no problem is reported.
    const CallDeviceList twoMics{{device("default", "audioinput", QStringLiteral("По умолчанию")),
                                  device("m1", "audioinput", QStringLiteral("Гарнитура <b>USB</b>")),
                                  device("m2", "audioinput", QString())},
                                 std::nullopt};
};

TEST_F(CallPanelsTest, NoCamerasGivesTheSystemsAndNotFound) {
    host.start(CallPhase::active, true);
    CallDevicesPanel &p = panel(twoMics);
    DeviceGroup *camera = group(p, QStringLiteral("Камера"));
    ASSERT_TRUE(camera);
    // With no camera listed the group stays and offers the system's choice alone.
    EXPECT_EQ(camera->entries(), QStringList{kSystem});
    EXPECT_TRUE(texts(*camera).contains(QStringLiteral("Не найдено")));
    EXPECT_TRUE(texts(*camera).contains(QStringLiteral("Камера выключена — выбранная включится кнопкой «Камера»")));
    DeviceGroup *mic = group(p, QStringLiteral("Микрофон"));
    ASSERT_TRUE(mic);
    // "default" is the system's choice; an empty label takes the title and position.
    EXPECT_EQ(mic->entries(), (QStringList{kSystem, QStringLiteral("Гарнитура <b>USB</b>"), QStringLiteral("Микрофон 2")}));
    // Drawn literally (in runs of one script each).
    EXPECT_TRUE(texts(*mic).join(QString()).contains(QStringLiteral("Гарнитура <b>USB</b>")));
    // No output listed: no output group.
    EXPECT_FALSE(group(p, QStringLiteral("Звук собеседника")));
}

TEST_F(CallPanelsTest, WhileTheCameraIsOffTheChoiceForTheButtonIsMarked) {
    CallSession &s = host.start(CallPhase::active, true);
    s.camTrack = RecordingCallHost::track(RtcMediaKind::video);
    s.camId = QStringLiteral("c1");
    // The running camera and the chosen one differ on purpose, so that the marked entry shows
    // which of the two the panel follows.
    s.camChoice = CallSession::CameraChoice{QStringLiteral("c2")};
    const CallDeviceList cameras{{device("c1", "videoinput", QStringLiteral("Первая")),
                                  device("c2", "videoinput", QStringLiteral("Вторая"))},
                                 std::nullopt};
    CallDevicesPanel &p = panel(cameras);
    DeviceGroup *camera = group(p, QStringLiteral("Камера"));
    ASSERT_TRUE(camera);
    // Entry 0 is the system's, c1 is 1 and c2 is 2, so the mark is on the choice and not on camId.
    EXPECT_EQ(camera->marked(), 2);
    EXPECT_TRUE(texts(*camera).contains(QStringLiteral("Камера выключена — выбранная включится кнопкой «Камера»")));
    // Once on, the running camera is the marked one.
    s.camOn = true;
    host.notify();
    // camChoice still says c2, but with the camera on camId decides, and c1 is entry 1.
    EXPECT_EQ(camera->marked(), 1);
}

TEST_F(CallPanelsTest, AnUnpluggedMicrophoneMarksTheSystems) {
    CallSession &s = host.start(CallPhase::active, false);
    s.micId = QStringLiteral("gone");
    CallDevicesPanel &p = panel(twoMics);
    DeviceGroup *mic = group(p, QStringLiteral("Микрофон"));
    ASSERT_TRUE(mic);
    // The id "gone" matches no listed device, so the mark falls back to entry 0.
    EXPECT_EQ(mic->marked(), 0);
    s.micId = QStringLiteral("m2");
    host.notify();
    EXPECT_EQ(mic->marked(), 2);
    // Without a microphone track nothing is chosen.
    s.micTrack.reset();
    host.notify();
    // micId is still "m2" here; the missing track alone moves the mark back to the system's entry.
    EXPECT_EQ(mic->marked(), 0);
}

TEST_F(CallPanelsTest, ChoosingCallsTheHostButNotWhileBusyOrOnTheMarkedEntry) {
    CallSession &s = host.start(CallPhase::active, false);
    s.micId = QStringLiteral("m1");
    CallDevicesPanel &p = panel(twoMics);
    DeviceGroup *mic = group(p, QStringLiteral("Микрофон"));
    ASSERT_TRUE(mic);
    // m1 is the microphone in use and is marked already, so pressing it asks the host for nothing.
    QTest::mouseClick(entry(*mic, 1), Qt::LeftButton);
    EXPECT_TRUE(host.calls.isEmpty());
    QTest::mouseClick(entry(*mic, 2), Qt::LeftButton);
    QTest::mouseClick(entry(*mic, 0), Qt::LeftButton);
    // The system's entry has no device id and is recorded as "none".
    EXPECT_EQ(host.calls, (QStringList{QStringLiteral("selectMic(m2)"), QStringLiteral("selectMic(none)")}));
    host.calls.clear();
    s.micBusy = true;
    host.notify();
    EXPECT_TRUE(mic->spinner()->isVisible());
    // The same entry was accepted a moment ago, so only the busy flag can be what stops it now.
    QTest::mouseClick(entry(*mic, 2), Qt::LeftButton);
    EXPECT_TRUE(host.calls.isEmpty());
}

TEST_F(CallPanelsTest, AProblemReplacesTheGroups) {
    host.start(CallPhase::active, false);
    // No devices together with a problem text: the text is to be shown in place of the groups,
    // unlike an empty list without a problem, which keeps them.
    CallDevicesPanel &p = panel({{}, QStringLiteral("Не удалось получить список устройств")});
    EXPECT_TRUE(p.problem()->isVisible());
    EXPECT_EQ(p.problem()->text(), QStringLiteral("Не удалось получить список устройств"));
    for (DeviceGroup *g : p.groups()) {
        EXPECT_FALSE(g->isVisible());
    }
}

TEST_F(CallPanelsTest, TheOutputGroupShowsWithAnOutput) {
    host.start(CallPhase::active, false);
    host.output = QStringLiteral("o1");
    // twoMics is a constant, so the output is added to a copy. Without it the panel would have no
    // output group to test.
    CallDeviceList list = twoMics;
    list.devices.append(device("o1", "audiooutput", QStringLiteral("Колонки")));
    CallDevicesPanel &p = panel(list);
    DeviceGroup *out = group(p, QStringLiteral("Звук собеседника"));
    ASSERT_TRUE(out);
    // o1 is the only output, right after the system's entry, and host.output names it as the one
    // in use.
    EXPECT_EQ(out->marked(), 1);
    QTest::mouseClick(entry(*out, 0), Qt::LeftButton);
    EXPECT_EQ(host.calls, QStringList{QStringLiteral("selectOutput(none)")});
}

TEST_F(CallPanelsTest, RefreshLoadsAgainAndAReopenedPanelAsksAgain) {
    host.start(CallPhase::active, false);
    CallDevicesPanel &p = panel(twoMics);
    EXPECT_EQ(host.deviceAsks, 1);
    EXPECT_TRUE(p.refreshButton()->isEnabled());
    // The first answer has been used up by panel(). A fresh, unanswered one is put in before the
    // click; otherwise the refresh could finish at once and its loading state would not be seen.
    host.deviceList = {};
    QTest::mouseClick(p.refreshButton(), Qt::LeftButton);
    EXPECT_TRUE(p.loading());
    EXPECT_FALSE(p.refreshButton()->isEnabled());
    // The ask is counted while the answer is still open, so it comes from the click itself.
    EXPECT_EQ(host.deviceAsks, 2);
    host.deviceList.complete(twoMics);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !p.loading(); }, 2000));

    host.showDevices(false);
    EXPECT_FALSE(screen->devicesPanel());
    host.showDevices(true);
    ASSERT_TRUE(screen->devicesPanel());
    // The reopened panel does not reuse the earlier list: the count goes from 2 to 3.
    EXPECT_EQ(host.deviceAsks, 3);
}

TEST_F(CallPanelsTest, TheVeilClosesThePanelAndThePanelItselfDoesNot) {
    host.start(CallPhase::active, false);
    CallDevicesPanel &p = panel(twoMics);
    const QRect card = p.card()->geometry();
    EXPECT_LE(card.width(), 460);
    // At most three quarters of a screen 600 high, which is 450.
    EXPECT_LE(card.height(), int(600 * 0.75));
    // QRect::bottom() is the last row inside the rectangle, so a card flush with the lower edge
    // ends at height - 1.
    EXPECT_EQ(card.bottom(), p.height() - 1);
    // Qt passes a mouse press that a widget ignores on to its parent. The card has to keep this
    // one, or the veil behind it would take it as a wish to close.
    QTest::mouseClick(p.card(), Qt::LeftButton, {}, QPoint(card.width() / 2, 8));
    EXPECT_TRUE(host.calls.isEmpty());
    // The card sits at the bottom, so a point in the top left corner hits the veil.
    QTest::mouseClick(&p, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(host.calls, QStringList{QStringLiteral("devices(close)")});
    EXPECT_FALSE(screen->devicesPanel());
}

TEST_F(CallPanelsTest, TheBarIsGreenWhileActiveAndOpensTheScreen) {
    CallSession &s = host.start(CallPhase::connecting, false);
    CallBar bar(host);
    bar.resize(600, 40);
    bar.setSession(s);
    bar.show();
    EXPECT_EQ(bar.colour(), QColor(0x1e4fd8));
    EXPECT_EQ(bar.label().text(), QStringLiteral("Боб · Соединение…"));
    s.phase = CallPhase::active;
    // 65.4 seconds ago: the label drops the fraction and shows 65 s as 01:05.
    s.activeSince = host.clock->monotonicMs() - 65'400;
    bar.setSession(s);
    EXPECT_EQ(bar.colour(), QColor(0x2e7d32));
    EXPECT_EQ(bar.label().text(), QStringLiteral("Боб · 01:05"));
    const QImage picture = bar.grab().toImage();
    // Near the top edge of the 40 high bar, above the text, so the pixel shows the background
    // actually painted and not just the colour reported.
    EXPECT_EQ(QColor(picture.pixel(300, 2)), QColor(0x2e7d32));

    // A long name gives way to the time.
    CallSession &named = host.start(CallPhase::active, false, true, QString(QStringLiteral("Очень длинное имя ")).repeated(10));
    named.activeSince = host.clock->monotonicMs() - 65'400;
    bar.setSession(named);
    // Only the name is cut; the ellipsis comes before the separator and the time stays whole.
    EXPECT_TRUE(bar.label().text().endsWith(QStringLiteral("… · 01:05")));
    // Laid out at the label's own width the text gives one line equal to itself, so it fits
    // without being wrapped or cut again.
    EXPECT_EQ(bar.label().lines(bar.label().width()), QStringList{bar.label().text()});

    QTest::mouseClick(&bar.micButton(), Qt::LeftButton);
    QTest::mouseClick(&bar.hangupButton(), Qt::LeftButton);
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(300, 20));
    // A single "restore" for three clicks: the two buttons keep theirs and do not also open the
    // screen.
    EXPECT_EQ(host.calls, (QStringList{QStringLiteral("toggleMic"), QStringLiteral("hangup"), QStringLiteral("restore")}));
}

TEST_F(CallPanelsTest, TheAppKeepsItselfAcrossBarAndScreenAndTheScreenKeepsTheKeys) {
    auto *app = new QWidget;
    auto *column = new QVBoxLayout(app);
    auto *field = new QLineEdit(app);
    auto *other = new QLineEdit(app);
    column->addWidget(field);
    column->addWidget(other);
    CallLayer layer(host, offline.providers, app);
    layer.resize(800, 600);
    layer.show();
    // QApplication::focusWidget() is null while no window of the application is active, and the
    // focus checks below would then say nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&layer));
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("privet"));
    EXPECT_FALSE(layer.screen());
    EXPECT_FALSE(layer.bar());
    EXPECT_EQ(app->geometry(), QRect(0, 0, 800, 600));

    host.start(CallPhase::active, false);
    // A started session reaches the layer through this call, whereas setMinimized() and end()
    // below take effect without one.
    host.notify();
    ASSERT_TRUE(layer.screen());
    EXPECT_EQ(layer.child(), app);
    EXPECT_FALSE(app->isAncestorOf(QApplication::focusWidget()));
    // Twelve presses of Tab walk the focus along the screen's controls; at no step may it slip
    // into the app underneath. With nothing focused the key goes to the layer. isAncestorOf() is
    // false for null, so no focus at all also passes.
    for (int i = 0; i < 12; ++i) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &layer, Qt::Key_Tab);
        EXPECT_FALSE(app->isAncestorOf(QApplication::focusWidget())) << i;
    }

    host.setMinimized(true);
    ASSERT_TRUE(layer.bar());
    EXPECT_FALSE(layer.screen());
    EXPECT_EQ(layer.bar()->geometry(), QRect(0, 0, 800, 40));
    // The bar takes the top 40 rows and the app keeps the remaining 560 of 600.
    EXPECT_EQ(app->geometry(), QRect(0, 40, 800, 560));
    EXPECT_TRUE(app->isEnabled());

    host.setMinimized(false);
    EXPECT_TRUE(layer.screen());
    host.end();
    EXPECT_FALSE(layer.screen());
    EXPECT_FALSE(layer.bar());
    EXPECT_EQ(layer.child(), app);
    // The text typed before the call is still there, so the app's widgets were neither rebuilt nor
    // reset while bar and screen came and went.
    EXPECT_EQ(field->text(), QStringLiteral("privet"));
    EXPECT_EQ(app->geometry(), QRect(0, 0, 800, 600));
}

TEST_F(CallPanelsTest, TheScreenComingUpClosesTheAppsTooltipAndMenu) {
    ThemeManager theme([]() -> QCoro::Task<std::optional<bool>> { co_return std::nullopt; });
    QWidget window;
    auto *app = new QWidget;
    auto *more = new IconButton(Glyphs::more(), QStringLiteral("Ещё"), app);
    auto *layer = new CallLayer(host, offline.providers, app, &window);
    theme.attach(window);
    window.resize(800, 600);
    layer->resize(800, 600);
    more->move(700, 10);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The pointer starts away from the button, so that the next move enters it and begins the
    // tooltip's delay.
    QTest::mouseMove(&window, QPoint(10, 400));
    QTest::mouseMove(more, more->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.findChild<TooltipBubble *>() != nullptr; }, 5000));
    // A QPointer turns null when its object is destroyed, which lets the test ask later whether
    // the tooltip is gone without touching freed memory.
    const QPointer<TooltipBubble> tooltip(window.findChild<TooltipBubble *>());
    host.start(CallPhase::incoming, false, false);
    host.notify();
    ASSERT_TRUE(layer->screen());
    // No events are awaited after notify(), so the tooltip has to be destroyed while the screen
    // comes up.
    EXPECT_FALSE(tooltip) << "the tooltip closed";
    host.end();

    // Pointed at just before the call comes, it never shows.
    QTest::mouseMove(&window, QPoint(10, 400));
    QTest::mouseMove(more, more->rect().center() + QPoint(1, 0));
    host.start(CallPhase::incoming, false, false);
    host.notify();
    // Twice the tooltip's delay: a tooltip still pending from the hover would have appeared by
    // now.
    QTest::qWait(int(2 * kit::kTooltipDelay.count()));
    EXPECT_EQ(window.findChild<TooltipBubble *>(), nullptr) << "no tooltip over the screen";
    host.end();
    // The screen must be gone first, so that the menu opens over the app and the next call is what
    // closes it.
    ASSERT_FALSE(layer->screen());
    const QPointer<Menu> menu(new Menu(&window, {QStringLiteral("Очистить историю")}));
    menu->setAnchor(more);
    menu->present();
    host.start(CallPhase::incoming, false, false);
    host.notify();
    ASSERT_TRUE(layer->screen());
    ASSERT_TRUE(menu);
    // Closing has two stages: the menu counts as finished at once, while the object itself
    // disappears a little later, as the wait below allows for.
    EXPECT_TRUE(menu->isFinished()) << "the menu closed";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !menu; }, 3000));
}

// Counts the paints a widget gets.
class PaintCount final : public QObject {
public:
    explicit PaintCount(QWidget &widget) { widget.installEventFilter(this); }
    int paints = 0;

protected:
    // Returning false lets the event go on, so the widget still paints as usual.
    bool eventFilter(QObject *, QEvent *event) override {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

TEST_F(CallPanelsTest, TheMovingBackdropRepaintsOnlyInVisibleStepsAndNeverTheAppBelow) {
    auto *app = new QWidget;
    app->setAutoFillBackground(true);
    CallLayer layer(host, offline.providers, app);
    layer.resize(800, 600);
    layer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&layer));
    host.start(CallPhase::active, false);
    host.notify();
    ASSERT_TRUE(layer.screen());
    CallBackdrop &backdrop = layer.screen()->backdrop();
    auto *cycle = backdrop.cycle().findChild<QVariantAnimation *>();
    ASSERT_TRUE(cycle);
    // Held, the cycle's time moves only as the test sets it.
    Animation::setPausedUnder(backdrop, true);
    // Paints still waiting from showing the screen are delivered here, before the counters exist.
    QApplication::processEvents();
    const PaintCount appPaints(*app);
    const PaintCount backdropPaints(backdrop);

    // Half a cycle (the gradient's whole way across) in steps of a 60 Hz frame.
    constexpr int kFrameMs = 16;
    // Whole frames in half a cycle: a cycle of 10000 ms would give 10000 / 2 / 16 = 312. The two
    // limits at the end, 32 and a quarter of the frames, can both hold only from 128 frames on, a
    // cycle of 4096 ms.
    const int frames = cycle->duration() / 2 / kFrameMs;
    for (int frame = 1; frame <= frames; ++frame) {
        cycle->setCurrentTime(frame * kFrameMs);
        // Qt merges repaint requests until events are processed. Running them after each step
        // gives every frame the chance of a paint of its own; otherwise the count would stay low
        // whatever the backdrop did.
        QApplication::processEvents();
    }
    // The backdrop lies over the app, and its movement must not make the app paint even once.
    EXPECT_EQ(appPaints.paints, 0);
    EXPECT_GE(backdropPaints.paints, 32) << "the gradient moves";
    // At most one frame in four may repaint, so steps too small to be seen have to be skipped.
    EXPECT_LE(backdropPaints.paints, frames / 4) << "of " << frames << " frames";
}

TEST_F(CallPanelsTest, OnlyTheShownLayerAnimates) {
    QStackedWidget routes;
    auto *below = new CallLayer(host, offline.providers, new QWidget);
    auto *top = new CallLayer(host, offline.providers, new QWidget);
    routes.addWidget(below);
    routes.addWidget(top);
    routes.setCurrentWidget(top);
    routes.resize(800, 600);
    routes.show();
    host.start(CallPhase::incoming, false, false);
    host.notify();
    // Both layers listen to the same host and both build a screen, though the stack shows only one
    // of them.
    ASSERT_TRUE(top->screen() && below->screen());
    EXPECT_TRUE(top->screen()->backdrop().cycle().isRunning());
    EXPECT_TRUE(top->screen()->pulse().rings().isRunning());
    // The hidden page has the same screen for the same incoming call, so visibility alone decides
    // whether its animations run.
    EXPECT_FALSE(below->screen()->backdrop().cycle().isRunning());
    EXPECT_FALSE(below->screen()->pulse().rings().isRunning());
    // Changing the page hands the animation over with no news from the host: the layer now shown
    // starts and the other one stops.
    routes.setCurrentWidget(below);
    EXPECT_TRUE(below->screen()->backdrop().cycle().isRunning());
    EXPECT_FALSE(top->screen()->backdrop().cycle().isRunning());
}

} // namespace
} // namespace tazu::test
