// Screens and windows to share, under Xvfb with the xcb platform: windows
// of the test's own stand in for other programs'.
#include "../rtc_test_util.h"

#include "app/rtc/rtc_video_renderer.h"
#include "support/run_sync.h"
#include "util/error.h"

#include <QGuiApplication>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

namespace tazu::test {
namespace {

// Both colours carry a full alpha byte and lie far apart, so a sampled pixel can belong to only
// one of the two windows.
constexpr quint32 kRed = 0xffe02020;
constexpr quint32 kBlue = 0xff2040e0;
constexpr QSize kWindowSize(480, 270);
// Same 16:9 shape as kWindowSize: 480x270 scaled by two thirds is 320x180, so a window fills its
// thumbnail with no bars at the edges.
constexpr QSize kThumbnail(320, 180);

// A top-level window of one flat colour: whichever pixel of it is sampled, scaled or not, tells
// which window was captured.
class SolidWindow final : public QWidget {
public:
    SolidWindow(quint32 argb, const QString &title, QPoint at) : _colour(QColor::fromRgb(argb)) {
        setWindowTitle(title);
        setGeometry(QRect(at, kWindowSize));
        show();
    }

    // The id the engine is expected to give this window: "window:" and the X11 window number in
    // decimal. winId() makes the native window if there is none yet.
    [[nodiscard]] QString sourceId() const { return QStringLiteral("window:%1").arg(winId()); }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), _colour); }

private:
    QColor _colour;
};

// Qt's own connection, borrowed: callers must not close it. The X11 interface exists only under
// the xcb platform, which SetUp asserts first.
xcb_connection_t *x11() {
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

// The 0 asks the server to create the atom if nobody has yet, as may be the case with no window
// manager running. The length leaves out the closing NUL: sizeof gives 17, the name has 16
// characters. The reply is ours to free.
xcb_atom_t clientListAtom() {
    static const char name[] = "_NET_CLIENT_LIST";
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(x11(), xcb_intern_atom(x11(), 0, sizeof name - 1, name), nullptr);
    const xcb_atom_t atom = reply->atom;
    free(reply);
    return atom;
}

// Root window of the first screen, where the iterator starts.
xcb_window_t root() {
    return xcb_setup_roots_iterator(xcb_get_setup(x11())).data->root;
}

// Each test gets a fresh engine and two fresh windows. The engine is declared first and so goes
// last, after the windows it may have listed or captured.
class RtcDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        // Markup and a trailing newline in the title on purpose: the listed name must keep the
        // tags as plain text and lose the newline. Red spans x 0 to 479 and blue starts at 500, so
        // neither covers the other.
        red = std::make_unique<SolidWindow>(kRed, QStringLiteral("Красное окно <b>тест</b>\n"), QPoint(0, 0));
        blue = std::make_unique<SolidWindow>(kBlue, QStringLiteral("Синее окно"), QPoint(500, 0));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(red.get()));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(blue.get()));
        // The condition never holds, so this runs the event loop for the whole 300 ms and lets the
        // windows be painted before a test looks at them.
        spin([] { return false; }, 300);
    }

    // Asks the engine for a new list on each call, so it can be polled while windows come and go.
    [[nodiscard]] std::optional<RtcDisplaySource> source(const QString &id) const {
        for (const RtcDisplaySource &source : engine.displaySources()) {
            if (source.id == id) {
                return source;
            }
        }
        return std::nullopt;
    }

    RtcEngine engine;
    std::unique_ptr<SolidWindow> red;
    std::unique_ptr<SolidWindow> blue;
};

TEST_F(RtcDisplay, TheTestsWindowsAppearWithTheirNamesAndThumbnails) {
    const QList<RtcDisplaySource> sources = engine.displaySources();
    ASSERT_FALSE(sources.isEmpty());
    EXPECT_EQ(sources.constFirst().kind, QStringLiteral("screen"));
    struct Case {
        SolidWindow *window;
        QString name;
        quint32 colour;
    };
    for (const Case &c : {Case{red.get(), QStringLiteral("Красное окно <b>тест</b>"), kRed},
                          Case{blue.get(), QStringLiteral("Синее окно"), kBlue}}) {
        const auto found = source(c.window->sourceId());
        ASSERT_TRUE(found) << c.name.toStdString();
        EXPECT_EQ(found->kind, QStringLiteral("window"));
        EXPECT_EQ(found->name, c.name);
        ASSERT_TRUE(found->thumbnail);
        EXPECT_EQ(found->thumbnail->size(), kThumbnail);
        // (160, 90) is the middle of the 320x180 thumbnail, well away from edges that scaling
        // could blend. The distance of 8 leaves room for small colour shifts.
        EXPECT_LE(colourDistance(found->thumbnail->pixelColor(160, 90), QColor::fromRgb(c.colour)), 8);
    }
}

TEST_F(RtcDisplay, TheWindowManagersClientListLimitsTheWindows) {
    // A property of format 32 is read as 32-bit items, while Qt's window id may be wider, hence
    // the narrowed copy.
    const xcb_window_t named = static_cast<xcb_window_t>(red->winId());
    xcb_change_property(x11(), XCB_PROP_MODE_REPLACE, root(), clientListAtom(), XCB_ATOM_WINDOW, 32, 1, &named);
    // xcb queues requests; without the flush the engine could list windows before the server has
    // the property.
    xcb_flush(x11());
    QList<QString> windows;
    for (const RtcDisplaySource &source : engine.displaySources()) {
        if (source.kind == QStringLiteral("window")) {
            windows.append(source.id);
        }
    }
    // The root window outlives this test, so the property goes before the check, or later listings
    // would still be limited to a window that is gone.
    xcb_delete_property(x11(), root(), clientListAtom());
    xcb_flush(x11());
    EXPECT_EQ(windows, QList<QString>{red->sourceId()});
}

TEST_F(RtcDisplay, AClosedWindowLeavesTheList) {
    // Taken while the window exists, since blue is null after the reset.
    const QString id = blue->sourceId();
    ASSERT_TRUE(source(id));
    blue.reset();
    EXPECT_TRUE(spin([&] { return !source(id); }, 5000));
}

TEST_F(RtcDisplay, CapturingAWindowSendsItsColourAndTheScreenCaptures) {
    RtcPair pair;
    RtcCaptureRequest request;
    request.display = RtcDisplayRequest{red->sourceId(), 15};
    const auto window = runSync(pair.a.engine.capture(request));
    ASSERT_EQ(window->tracks().size(), 1);
    // The track has to be added before negotiation for the offer to carry it.
    pair.a.pc->addTrack(window->tracks().constFirst());
    runSync(pair.negotiate(pair.a));
    RtcVideoRenderer renderer;
    renderer.attach(*pair.b.videoStream(), std::nullopt);
    // The colour is looked for on side b, so the picture has passed through capture, sending and
    // receiving.
    EXPECT_TRUE(waitColour(renderer, kRed));

    // Names no source: the engine must still give one running track.
    request.display = RtcDisplayRequest{};
    const auto screen = runSync(pair.a.engine.capture(request));
    ASSERT_EQ(screen->tracks().size(), 1);
    EXPECT_FALSE(screen->tracks().constFirst()->isStopped());

    // A well-formed id that belongs to neither test window must be refused.
    request.display = RtcDisplayRequest{QStringLiteral("window:1"), 15};
    EXPECT_THROW(runSync(pair.a.engine.capture(request)), StateError);
}

TEST_F(RtcDisplay, AWindowClosedDuringCaptureEndsItsTrack) {
    RtcCaptureRequest request;
    request.display = RtcDisplayRequest{blue->sourceId(), 15};
    const auto stream = runSync(engine.capture(request));
    const auto track = stream->tracks().constFirst();
    QString reason;
    // Connected before the window closes, so the signal cannot be missed.
    QObject::connect(track.get(), &RtcMediaTrack::ended, track.get(), [&](const QString &why) { reason = why; });
    blue.reset();
    EXPECT_TRUE(spin([&] { return track->isStopped(); }, 10000));
    EXPECT_FALSE(reason.isEmpty());
}

} // namespace
} // namespace tazu::test
