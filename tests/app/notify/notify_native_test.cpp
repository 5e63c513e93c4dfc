#include "app/notify/notify_native.h"

#include "fixtures/fake_notifications/fake_notifications.h"
#include "fixtures/private_bus/private_bus.h"
#include "fixtures/recording_window.h"
#include "support/run_sync.h"

#include <QJsonArray>
#include <QTest>

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

const QString kNotify = QStringLiteral("Notify");

// One back end, its taps and a window, on a bus of the test's own.
class NotifyPlatformTest : public ::testing::Test {
protected:
    void start() {
        runSync(platform->init([this](qint64 payload) { taps << payload; }));
    }
    void show(const QString &body, qint64 id, bool call = false) {
        runSync(platform->show(QStringLiteral("Анна"), body, id, id, call));
    }

    PrivateBus bus;
    RecordingWindow window;
    std::unique_ptr<NotifyPlatform> platform = createNotifyPlatform(window);
    QList<qint64> taps;
};

TEST_F(NotifyPlatformTest, ShowsAsTheProgramWithOneOpenActionAndItsUrgency) {
    FakeNotifications server;
    start();
    EXPECT_EQ(platform->permission(), NotifyPermission::granted);
    show(QStringLiteral("Привет"), 42);
    show(QStringLiteral("Звонит"), 1000000042, true);
    const QList<QJsonObject> sent = server.waitFor(kNotify, 2);
    ASSERT_EQ(sent.size(), 2);
    const QJsonObject &first = sent[0];
    EXPECT_EQ(first.value(QStringLiteral("app")).toString(), QStringLiteral("Tazu"));
    EXPECT_EQ(first.value(QStringLiteral("replaces")).toInt(), 0);
    const QString icon = first.value(QStringLiteral("icon")).toString();
    EXPECT_TRUE(icon.startsWith(QStringLiteral("file:///")) && icon.endsWith(QStringLiteral("/assets/tray/tazu.png")))
        << icon.toStdString();
    EXPECT_EQ(first.value(QStringLiteral("summary")).toString(), QStringLiteral("Анна"));
    EXPECT_EQ(first.value(QStringLiteral("body")).toString(), QStringLiteral("Привет"));
    EXPECT_EQ(first.value(QStringLiteral("actions")).toArray(),
              QJsonArray({QStringLiteral("default"), QStringLiteral("Открыть")}));
    const QJsonObject hints = first.value(QStringLiteral("hints")).toObject();
    EXPECT_EQ(hints.keys(), QStringList({QStringLiteral("desktop-entry"), QStringLiteral("urgency")}));
    EXPECT_EQ(hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("tazu"));
    EXPECT_EQ(hints.value(QStringLiteral("urgency")).toInt(), 1);
    EXPECT_TRUE(first.value(QStringLiteral("urgencyIsByte")).toBool());
    EXPECT_EQ(first.value(QStringLiteral("expire")).toInt(), -1);
    EXPECT_EQ(sent[1].value(QStringLiteral("hints")).toObject().value(QStringLiteral("urgency")).toInt(), 2);
}

TEST_F(NotifyPlatformTest, ASecondShowOfAnIdReplacesItAndCancelClosesIt) {
    FakeNotifications server;
    start();
    show(QStringLiteral("первое"), 7);
    show(QStringLiteral("другой чат"), 8);
    show(QStringLiteral("второе"), 7);
    const QList<QJsonObject> sent = server.waitFor(kNotify, 3);
    ASSERT_EQ(sent.size(), 3);
    const int shownId = sent[0].value(QStringLiteral("id")).toInt();
    EXPECT_EQ(sent[1].value(QStringLiteral("replaces")).toInt(), 0);
    EXPECT_EQ(sent[2].value(QStringLiteral("replaces")).toInt(), shownId);
    EXPECT_EQ(sent[2].value(QStringLiteral("id")).toInt(), shownId);

    runSync(platform->cancel(7));
    runSync(platform->cancel(9));
    const QList<QJsonObject> closed = server.waitFor(QStringLiteral("CloseNotification"), 1);
    ASSERT_EQ(closed.size(), 1);
    EXPECT_EQ(closed[0].value(QStringLiteral("id")).toInt(), shownId);
    QTest::qWait(200);
    EXPECT_EQ(server.waitFor(QStringLiteral("CloseNotification"), 2, 0).size(), 1);

    // Once closed, the id starts afresh.
    show(QStringLiteral("третье"), 7);
    EXPECT_EQ(server.waitFor(kNotify, 4).value(3).value(QStringLiteral("replaces")).toInt(), 0);
}

TEST_F(NotifyPlatformTest, OnlyTheOpenActionOfOurOwnNotificationTaps) {
    FakeNotifications server;
    start();
    show(QStringLiteral("a"), 5);
    show(QStringLiteral("b"), 6);
    const QList<QJsonObject> sent = server.waitFor(kNotify, 2);
    ASSERT_EQ(sent.size(), 2);
    const uint five = sent[0].value(QStringLiteral("id")).toInt();
    const uint six = sent[1].value(QStringLiteral("id")).toInt();

    server.click(five, QStringLiteral("other"));
    server.click(99);
    server.click(five);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !taps.isEmpty(); }, 5000));
    server.close(six);
    server.click(six);
    QTest::qWait(300);
    EXPECT_EQ(taps, QList<qint64>{5});
}

TEST_F(NotifyPlatformTest, TheBodyIsEscapedOnlyForAServerThatReadsMarkup) {
    const QString body = QStringLiteral("<b>x</b> & <img src=x>");
    const struct {
        QStringList capabilities;
        QString sent;
    } cases[] = {
        {{}, QStringLiteral("&lt;b&gt;x&lt;/b&gt; &amp; &lt;img src=x&gt;")},
        {{QStringLiteral("body"), QStringLiteral("actions")}, body},
    };
    for (const auto &c : cases) {
        FakeNotifications server(c.capabilities);
        RecordingWindow own;
        std::unique_ptr<NotifyPlatform> fresh = createNotifyPlatform(own);
        runSync(fresh->init([](qint64) {}));
        runSync(fresh->show(QStringLiteral("t"), body, 1, 1, false));
        EXPECT_EQ(server.waitFor(kNotify, 1).value(0).value(QStringLiteral("body")).toString(), c.sent);
    }
}

TEST_F(NotifyPlatformTest, WithoutAServerNothingIsSentButTheTitleIsWritten) {
    start();
    EXPECT_EQ(platform->permission(), NotifyPermission::unsupported);
    // A server that comes later is not used: the program asked once.
    FakeNotifications late;
    show(QStringLiteral("тихо"), 3);
    runSync(platform->cancel(3));
    EXPECT_TRUE(runSync(platform->requestPermission()));
    EXPECT_EQ(platform->permission(), NotifyPermission::granted);
    show(QStringLiteral("всё ещё тихо"), 3);
    QTest::qWait(300);
    EXPECT_TRUE(late.calls().isEmpty());
    EXPECT_FALSE(runSync(platform->enablePush()));
    EXPECT_EQ(runSync(platform->launchChat()), std::nullopt);

    for (const qint64 total : {0, 3, -1}) {
        platform->setUnread(total);
    }
    EXPECT_EQ(window.titles, QStringList({QStringLiteral("Tazu"), QStringLiteral("Tazu (3)"), QStringLiteral("Tazu")}));
}

} // namespace
} // namespace tazu::test
