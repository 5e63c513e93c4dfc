// Events of a native object reach its wrapper in the order their handlers
// started, whichever thread posts first: a data channel's close that is
// posted before its last message still comes after it.

#include "app/rtc/rtc_native.h"

#include <QCoreApplication>
#include <QStringList>

#include <gtest/gtest.h>

#include <thread>

namespace tazu::test {
namespace {

struct Hearer {
    QStringList heard;
};

using HearerLink = rtc::Link<Hearer>;

void postFromThread(const std::shared_ptr<HearerLink> &link, std::uint64_t place, const QString &what) {
    // From a thread of its own, as a native handler would.
    std::thread handler([link, place, what] { rtc::post(link, place, [what](Hearer &h) { h.heard.append(what); }); });
    handler.join();
}

TEST(RtcEventOrder, CloseAfterTheLastMessageWaitsForIt) {
    auto hearer = std::make_shared<Hearer>();
    auto link = std::make_shared<HearerLink>();
    link->owner = hearer;
    link->start();
    postFromThread(link, rtc::placeIn(*link), QStringLiteral("first"));
    // The last message's handler has started; the close runs whole on
    // another thread before that message is posted.
    const std::uint64_t last = rtc::placeIn(*link);
    postFromThread(link, rtc::placeIn(*link), QStringLiteral("closed"));
    QCoreApplication::processEvents();
    EXPECT_EQ(hearer->heard, QStringList{QStringLiteral("first")});
    postFromThread(link, last, QStringLiteral("ok"));
    QCoreApplication::processEvents();
    EXPECT_EQ(hearer->heard, (QStringList{QStringLiteral("first"), QStringLiteral("ok"), QStringLiteral("closed")}));
}

TEST(RtcEventOrder, EventsBeforeTheStartKeepTheirOrderAndNoneAfterTheEnd) {
    auto hearer = std::make_shared<Hearer>();
    auto link = std::make_shared<HearerLink>();
    link->owner = hearer;
    const std::uint64_t first = rtc::placeIn(*link);
    postFromThread(link, rtc::placeIn(*link), QStringLiteral("second"));
    postFromThread(link, first, QStringLiteral("first"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(hearer->heard.isEmpty()) << "held until the wrapper starts";
    link->start();
    EXPECT_EQ(hearer->heard, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    link->closed = true;
    postFromThread(link, rtc::placeIn(*link), QStringLiteral("late"));
    QCoreApplication::processEvents();
    EXPECT_EQ(hearer->heard.size(), 2);
}

} // namespace
} // namespace tazu::test
