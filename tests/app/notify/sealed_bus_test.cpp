// The buses the tests run on start no service of the machine's: a desktop's
// notification daemon, keyring, portal or tray host would otherwise answer in
// place of "no server" or of a test's own fake.

#include "fixtures/private_bus/private_bus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>

#include <gtest/gtest.h>

#include <string>

namespace tazu::test {
namespace {

// What the bus at `address` could start on a first call, besides itself.
std::string activatable(const QString &address, const QString &name) {
    const QDBusConnection bus = QDBusConnection::connectToBus(address, name);
    EXPECT_TRUE(bus.isConnected()) << address.toStdString();
    const QDBusReply<QStringList> reply = bus.interface()->activatableServiceNames();
    EXPECT_TRUE(reply.isValid()) << reply.error().message().toStdString();
    QStringList names = reply.value();
    QDBusConnection::disconnectFromBus(name);
    names.removeAll(QStringLiteral("org.freedesktop.DBus"));
    return names.join(QStringLiteral(", ")).toStdString();
}

TEST(SealedBus, NoServiceCanBeStartedOnATestsOwnBus) {
    const PrivateBus bus;
    EXPECT_EQ(activatable(bus.address(), QStringLiteral("sealed-private")), "");
}

TEST(SealedBus, NoServiceCanBeStartedOnTheSessionBusOfTheRun) {
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (address.isEmpty()) {
        GTEST_SKIP() << "no session bus: the tests run without scripts/test";
    }
    EXPECT_EQ(activatable(address, QStringLiteral("sealed-session")), "")
        << "scripts/test must start its bus with the sealed configuration";
}

} // namespace
} // namespace tazu::test
