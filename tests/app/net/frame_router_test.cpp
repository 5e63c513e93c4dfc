#include "app/net/frame_router.h"

#include "support/run_sync.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <stdexcept>

namespace tazu::test {
namespace {

J frameOf(Json json) {
    return J::of(std::move(json));
}

// The handlers a frame reaches, as "handler:kind:n".
struct RoutedLog {
    QStringList lines;

    FrameRouter::Handler handler(const QString &name) {
        return [this, name](J frame) -> QCoro::Task<void> {
            lines.append(name + u':' + frame.strOrNull("t").value_or(QString()) + u':' +
                         QString::number(frame.intOrNull("n").value_or(0)));
            co_return;
        };
    }
};

TEST(FrameRouterTest, EachKindReachesItsOwnHandlersInTheOrderTheyRegistered) {
    RoutedLog log;
    FrameRouter router;
    router.on(QStringLiteral("user_blob"), log.handler(QStringLiteral("stickers")));
    router.on(QStringLiteral("read"), log.handler(QStringLiteral("chats")));
    router.on(QStringLiteral("user_blob"), log.handler(QStringLiteral("folders")));
    struct Case {
        Json frame;
        QStringList reached;
    };
    const Case cases[] = {
        {Json{{"t", "read"}, {"n", 1}}, {QStringLiteral("chats:read:1")}},
        {Json{{"t", "user_blob"}, {"n", 2}}, {QStringLiteral("stickers:user_blob:2"), QStringLiteral("folders:user_blob:2")}},
        {Json{{"t", "newer_kind"}, {"n", 3}}, {}},
        {Json{{"n", 4}}, {}},
    };
    for (const Case &c : cases) {
        log.lines.clear();
        runSync(router.route(frameOf(c.frame)));
        EXPECT_EQ(log.lines, c.reached) << c.frame.dump();
    }
}

TEST(FrameRouterTest, AFailingHandlerEndsTheFramesTurnAndReachesTheCaller) {
    RoutedLog log;
    FrameRouter router;
    router.on(QStringLiteral("chat"), [](J) -> QCoro::Task<void> {
        throw std::runtime_error("испорченный кадр");
        co_return;
    });
    router.on(QStringLiteral("chat"), log.handler(QStringLiteral("groups")));
    EXPECT_THROW(runSync(router.route(frameOf(Json{{"t", "chat"}}))), std::runtime_error);
    EXPECT_TRUE(log.lines.isEmpty());
}

} // namespace
} // namespace tazu::test
