// The committed screenshots of a call (docs/screens/call-*.png), written by
// this test under Xvfb when TAZU_WRITE_SCREENS is set: a real call between
// two clients on the stand-in server, with the tests' own devices. The
// xcb platform lets the screen picker list this test's own windows.
//
// Checked on each: no text is cut, white and theme texts keep 4.5:1 against
// what lies under them, and every character has a glyph in its font. The
// sizes the call screen fixes off the 4 px grid are the controls' gaps of
// 18, the preview's inset of 14, its width of 150 and height of 1.4 × width,
// and the avatar's min(0.2 × height, 150).
#include "app/state/chats/chats_world.h"
#include "app/calls/support/call_bus.h"
#include "fixtures/client_services.h"
#include "fixtures/signal_checks/signal_checks.h"
#include "fixtures/test_devices/test_devices.h"
#include "ui/support/backdrop.h"
#include "ui/support/screen_checks.h"

#include "app/calls/call_client.h"
#include "app/calls/call_clock.h"
#include "app/calls/call_manager.h"
#include "app/prefs.h"
#include "app/rtc/rtc_video_renderer.h"
#include "app/ui/call/call_bar.h"
#include "app/ui/call/call_controls.h"
#include "app/ui/call/call_devices_panel.h"
#include "app/ui/call/call_layer.h"
#include "app/ui/call/call_manager_host.h"
#include "app/ui/call/call_screen.h"
#include "app/ui/kit/dialog.h"
#include "app/ui/kit/theme_manager.h"
#include "support/run_sync.h"

#include <QAbstractScrollArea>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QTest>
#include <QVariantAnimation>

namespace tazu::test {
namespace {

constexpr QSize kWindow(900, 640);
constexpr double kContrast = 4.5;
constexpr int kVideoTolerance = 48;
// The peer's video comes through a lossy codec: its colour lands a few
// shades apart from one call to the next.
constexpr int kVideoShade = 20;

QString path(const char *name) {
    return QStringLiteral(TAZU_SOURCE_DIR "/docs/screens/call-%1.png").arg(QLatin1String(name));
}

// One side of the call: the services start-up makes, with ICE on loopback,
// and the window with the call layer round a plain app.
struct Side {
    Side(TazuClient &client, const QString &title)
        : client(client), services(client, callEngineOptions(), TransferOptions()), calls(services.calls),
          host(calls), layer(host, services.providers, new Backdrop) {
        layer.setWindowTitle(title);
        layer.resize(kWindow);
        layer.show();
    }

    [[nodiscard]] const CallSession *session() const { return calls.session().get(); }
    [[nodiscard]] bool is(CallPhase phase) const { return session() && session()->phase == phase; }

    TazuClient &client;
    ClientServices services;
    CallManager &calls;
    CallManagerHost host;
    CallLayer layer;
};

class CallScreens : public ChatsWorld {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        installTestDevices();
        ChatsWorld::SetUp();
        TazuClient &a = ready(slot(), QStringLiteral("alice"));
        TazuClient &b = ready(slot(), QStringLiteral("boris"));
        runSync(a.updateProfile(QStringLiteral("Алиса Смирнова"), std::nullopt));
        runSync(b.updateProfile(QStringLiteral("Борис Петров"), std::nullopt));
        chat = direct(a, b);
        // Each side films with a camera of its own colour.
        a.prefs().setCallCamId(kTestCamRed);
        b.prefs().setCallCamId(kTestCamBlue);
        alice = std::make_unique<Side>(a, QStringLiteral("Tazu — Алиса"));
        bob = std::make_unique<Side>(b, QStringLiteral("Tazu — Борис"));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&alice->layer));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&bob->layer));
    }

    void TearDown() override {
        for (Side *side : {alice.get(), bob.get()}) {
            if (side && side->session() && side->session()->phase != CallPhase::ended) {
                runSync(side->calls.hangup());
            }
        }
        alice.reset();
        bob.reset();
        spinFor(100);
        ChatsWorld::TearDown();
    }

    void call(bool video) {
        runSync(alice->calls.start(chat, bob->client.me()->user, video));
        ASSERT_TRUE(spinUntil([&] { return bob->is(CallPhase::incoming); }));
        ASSERT_TRUE(spinUntil([&] { return alice->session()->peerRinging; }));
    }

    // Loops stand at a fixed point and entrances at their end.
    static void settle(QWidget &window) {
        QApplication::processEvents();
        for (QVariantAnimation *a : window.findChildren<QVariantAnimation *>()) {
            if (a->loopCount() < 0) {
                a->pause();
                a->setCurrentTime(a->duration() * 3 / 10);
            } else if (a->state() == QAbstractAnimation::Running) {
                a->setCurrentTime(a->duration());
            }
        }
    }

    // The picture, checked against the committed one, and its texts: those
    // of `top` alone when something covers the rest.
    // `shade`: how far a pixel may stray from the committed picture.
    static QImage check(QWidget &window, const char *name, QWidget *top = nullptr, int shade = kRasterShade) {
        SCOPED_TRACE(name);
        settle(window);
        const QImage now = window.grab().toImage();
        if (shade == kRasterShade || qEnvironmentVariableIsSet("TAZU_WRITE_SCREENS")) {
            checkScreen(now, path(name));
        } else {
            const QImage committed(path(name));
            EXPECT_LT(differingPixels(committed, now, shade), now.width() * now.height() / 500);
        }
        const QImage flat = now.convertToFormat(QImage::Format_RGB32);
        QWidget &shown = top ? *top : window;
        const QPointF offset = shown.mapTo(&window, QPoint(0, 0));
        for (DrawnText t : recordTexts(shown)) {
            t.box.translate(offset);
            t.clip.translate(offset);
            const QRectF clip = t.clip.adjusted(-0.5, -0.5, 0.5, 0.5);
            // A list may be scrolled part of a row; sideways nothing is cut.
            EXPECT_TRUE(t.box.left() >= clip.left() && t.box.right() <= clip.right()) << "cut: " << t.text.toStdString();
            if (!scrolled(window, t.clip)) {
                EXPECT_TRUE(clip.contains(t.box)) << "cut: " << t.text.toStdString();
            }
            if (t.colour == QColor::fromRgba(ThemeManager::of(&window).scheme.primary)) {
                continue; // the kit's text buttons, in the theme's primary colour
            }
            const QFontMetrics metrics(t.font);
            for (const QChar c : t.text) {
                EXPECT_TRUE(c.isSpace() || metrics.inFont(c)) << name << ": " << t.text.toStdString();
            }
            if (t.text.size() <= 2 && t.text == t.text.toUpper()) {
                continue; // an avatar's initials, on the avatar's own colours
            }
            // The call's backgrounds are gradients and video: the text must
            // hold against each corner just outside its box.
            const QRect box = t.box.toAlignedRect().adjusted(-2, -2, 2, 2);
            for (const QPoint corner : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()}) {
                if (!flat.rect().contains(corner)) {
                    continue;
                }
                const QRgb background = flat.pixel(corner);
                EXPECT_GE(contrast(over(t.colour, background), background), kContrast)
                    << name << ": " << t.text.toStdString();
            }
        }
        return flat;
    }

    // Whether `clip` is a scroll view's viewport in `window`.
    static bool scrolled(QWidget &window, const QRectF &clip) {
        for (QAbstractScrollArea *area : window.findChildren<QAbstractScrollArea *>()) {
            const QRect viewport(area->viewport()->mapTo(&window, QPoint(0, 0)), area->viewport()->size());
            if (QRectF(viewport).adjusted(-1, -1, 1, 1).contains(clip)) {
                return true;
            }
        }
        return false;
    }

    static QColor at(const QImage &picture, QPoint point) { return picture.pixelColor(point); }

    qint64 chat = 0;
    std::unique_ptr<Side> alice;
    std::unique_ptr<Side> bob;
};

TEST_F(CallScreens, AVoiceCallRingsAndIsDeclined) {
    call(false);
    const QImage incoming = check(bob->layer, "incoming-voice");
    // Blue and violet while it rings.
    const QColor ringing = at(incoming, QPoint(450, 320));
    EXPECT_GT(ringing.blue(), ringing.green() + 40);

    runSync(bob->calls.decline());
    ASSERT_TRUE(spinUntil([&] { return alice->is(CallPhase::ended); }));
    const QImage ended = check(alice->layer, "ended");
    // Grey once ended.
    const QColor grey = at(ended, QPoint(450, 320));
    EXPECT_LE(std::abs(grey.red() - grey.blue()), 24);
    EXPECT_LE(std::abs(grey.green() - grey.blue()), 24);
    ASSERT_TRUE(spinUntil([&] { return !alice->session() && !alice->layer.screen(); }));
}

// Whether `renderer` shows `argb` now.
bool shows(RtcVideoRenderer &renderer, unsigned argb) {
    const QImage frame = renderer.frame();
    return !frame.isNull() && colourDistance(meanColour(frame), QColor::fromRgb(argb)) <= kVideoTolerance;
}

TEST_F(CallScreens, AVideoCallRingsAndShowsThePeer) {
    call(true);
    ASSERT_TRUE(spinUntil([&] { return shows(alice->calls.localRenderer(), kTestRed); }));
    check(alice->layer, "outgoing-video");

    runSync(bob->calls.accept());
    ASSERT_TRUE(spinUntil([&] { return alice->is(CallPhase::active) && bob->is(CallPhase::active); }));
    ASSERT_TRUE(spinUntil([&] {
        return alice->session()->showRemoteVideo && shows(alice->calls.remoteRenderer(), kTestBlue) &&
               shows(alice->calls.localRenderer(), kTestRed);
    }));
    const QImage active = check(alice->layer, "active-video", nullptr, kVideoShade);
    // The peer's camera fills the middle of the screen.
    EXPECT_LE(colourDistance(at(active, QPoint(450, 320)), QColor::fromRgb(kTestBlue)), kVideoTolerance);
}

TEST_F(CallScreens, DevicesPickerAndBarOfAVoiceCall) {
    call(false);
    runSync(bob->calls.accept());
    ASSERT_TRUE(spinUntil([&] { return alice->is(CallPhase::active) && bob->is(CallPhase::active); }));

    alice->calls.showDevices(true);
    CallDevicesPanel *panel = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        panel = alice->layer.screen() ? alice->layer.screen()->devicesPanel() : nullptr;
        return panel && !panel->loading();
    }));
    check(alice->layer, "devices", panel);
    alice->calls.showDevices(false);

    // The thumbnails show both windows: each stands still first.
    for (Side *side : {alice.get(), bob.get()}) {
        settle(side->layer);
        side->layer.repaint();
    }
    QApplication::sync();
    CallButton *screenButton = alice->layer.screen()->controls().button(QStringLiteral("screen"));
    QTest::mouseClick(screenButton, Qt::LeftButton, {}, screenButton->rect().center());
    Dialog *picker = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        picker = alice->layer.findChild<Dialog *>(QStringLiteral("screenPicker"));
        return picker && picker->isVisible();
    }));
    check(alice->layer, "picker", picker);
    picker->dismiss();

    alice->calls.setMinimized(true);
    ASSERT_TRUE(alice->layer.bar());
    // The bar and the top of the app under it.
    alice->layer.resize(kWindow.width(), 160);
    const QImage bar = check(alice->layer, "bar");
    EXPECT_LE(colourDistance(at(bar, QPoint(450, 4)), QColor(0x2e7d32)), 8);
}

} // namespace
} // namespace tazu::test
