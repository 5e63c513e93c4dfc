// Sharing a window in a call, under Xvfb with the xcb platform: windows of
// the test's own stand in for other programs'.
#include "app/calls/support/call_bus_test.h"
#include "app/data/qstring_print.h"
#include "app/rtc/rtc_peer_connection.h"
#include "app/rtc/rtc_sender.h"
#include "fixtures/signal_checks/signal_checks.h"

#include <QGuiApplication>
#include <QPainter>
#include <QWidget>

namespace tazu::test {
namespace {

constexpr quint32 kRed = 0xffe02020;
constexpr quint32 kBlue = 0xff2040e0;
constexpr int kTolerance = 40;

class SolidWindow final : public QWidget {
public:
    SolidWindow(quint32 argb, const QString &title, QPoint at) : _colour(QColor::fromRgb(argb)) {
        setWindowTitle(title);
        setGeometry(QRect(at, QSize(480, 270)));
        show();
    }

    [[nodiscard]] QString sourceId() const { return QStringLiteral("window:%1").arg(winId()); }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), _colour); }

private:
    QColor _colour;
};

class CallSharingTest : public CallBusTest {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        CallBusTest::SetUp();
        red = std::make_unique<SolidWindow>(kRed, QStringLiteral("Красное <b>окно</b>"), QPoint(0, 0));
        blue = std::make_unique<SolidWindow>(kBlue, QStringLiteral("Синее окно"), QPoint(500, 0));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(red.get()));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(blue.get()));
        QTest::qWait(300);
    }

    void connect() {
        alice = &phone(kAlice, 11);
        bob = &phone(kBob, 21);
        start(*alice, true);
        ASSERT_TRUE(waitFor([&] { return phaseIs(*bob, CallPhase::incoming); }));
        runSync(bob->calls->accept());
        ASSERT_TRUE(waitFor([&] { return phaseIs(*alice, CallPhase::active) && phaseIs(*bob, CallPhase::active); }));
    }

    static bool shows(const Phone &p, quint32 argb) {
        const QImage frame = p.calls->remoteRenderer().frame();
        return !frame.isNull() && colourDistance(meanColour(frame), QColor::fromRgb(argb)) <= kTolerance;
    }

    static RtcEncoding limits(int bitrate, double fps) { return RtcEncoding{true, bitrate, fps, 1.0, QStringLiteral("low")}; }

    std::unique_ptr<SolidWindow> red;
    std::unique_ptr<SolidWindow> blue;
    Phone *alice = nullptr;
    Phone *bob = nullptr;
};

TEST_F(CallSharingTest, OfferedWithTheTestsWindowsAmongTheSources) {
    EXPECT_TRUE(CallManager::canShareScreen());
    EXPECT_TRUE(CallManager::picksScreenSource());
    Phone &p = phone(kAlice, 11);
    QStringList ids;
    for (const RtcDisplaySource &source : p.calls->screenSources()) {
        ids.append(source.id);
        if (source.id == red->sourceId()) {
            EXPECT_EQ(source.name, QStringLiteral("Красное <b>окно</b>"));
            ASSERT_TRUE(source.thumbnail);
            EXPECT_EQ(source.thumbnail->size(), QSize(320, 180));
        }
    }
    EXPECT_TRUE(ids.contains(red->sourceId())) << ids.join(u',').toStdString();
    EXPECT_TRUE(ids.contains(blue->sourceId())) << ids.join(u',').toStdString();
}

TEST_F(CallSharingTest, ASharedWindowReachesThePeerAndStoppingBringsTheCameraBack) {
    connect();
    runSync(alice->calls->startScreen(red->sourceId()));
    EXPECT_FALSE(alice->session()->screenStarting);
    EXPECT_FALSE(alice->session()->notice);
    ASSERT_TRUE(alice->session()->sharing);
    EXPECT_EQ(CallManager::mediaState(*alice->session())["screen"], true);
    EXPECT_EQ(alice->session()->videoSender->parameters().encodings, QList<RtcEncoding>{limits(3'000'000, 15.0)});
    EXPECT_EQ(alice->session()->videoSender->parameters().degradation, RtcDegradation::maintainResolution);
    EXPECT_TRUE(waitFor([&] { return bob->session()->peerScreen && bob->session()->showRemoteVideo; }));
    EXPECT_TRUE(waitFor([&] { return shows(*bob, kRed); }));

    alice->calls->stopScreen();
    EXPECT_FALSE(alice->session()->sharing);
    EXPECT_FALSE(alice->session()->screenStream);
    EXPECT_EQ(alice->session()->videoSender->parameters().encodings, QList<RtcEncoding>{limits(4'000'000, 30.0)});
    EXPECT_EQ(alice->session()->videoSender->parameters().degradation, RtcDegradation::maintainFramerate);
    EXPECT_TRUE(waitFor([&] { return !bob->session()->peerScreen; }));
    // No camera: black filler again.
    EXPECT_TRUE(waitFor([&] { return shows(*bob, 0xff000000); }));
}

TEST_F(CallSharingTest, AnUnknownSourceShowsTheNotice) {
    connect();
    runSync(alice->calls->startScreen(QStringLiteral("window:1")));
    EXPECT_EQ(alice->session()->notice, QStringLiteral("Экран не показался"));
    EXPECT_FALSE(alice->session()->screenStarting);
    EXPECT_FALSE(alice->session()->sharing);
    EXPECT_TRUE(phaseIs(*alice, CallPhase::active));
}

} // namespace
} // namespace tazu::test
