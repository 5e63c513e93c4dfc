/*
 * Checks the busy state shown while a picture is handled: a label and progress between start and
 * finish, and after a failure a message that a timer clears. A counter on the `changed` signal
 * shows which steps are announced.
 */
#include "app/state/picture_busy.h"

#include "app/support/client_world.h"

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

struct Counter {
    explicit Counter(PictureBusy &busy) { QObject::connect(&busy, &PictureBusy::changed, [this] { ++count; }); }
    int count = 0;
};

TEST(PictureBusy, SmallStepsAreNotWorthARepaint) {
    struct Case {
        QList<double> values;
        int notifications;
    };
    // A step of 0.01 is swallowed and one of 0.03 is announced. Reaching 1.0 is announced however
    // small the step: in the last case 0.5, 0.99 and 1.0 count, while 0.49 does not.
    const QList<Case> cases{
        {{0.10, 0.11}, 1},
        {{0.10, 1.0}, 2},
        {{0.10, 0.10}, 1},
        {{0.10, 0.13, 0.12}, 2},
        {{0.5, 0.49, 0.99, 1.0}, 3},
    };
    for (const Case &c : cases) {
        PictureBusy busy;
        busy.start(QStringLiteral("Аватар"));
        // Attached after start(), so the signal of the start itself is not counted.
        Counter counter(busy);
        for (double v : c.values) {
            busy.setProgress(v);
        }
        EXPECT_EQ(counter.count, c.notifications) << c.values.size();
    }
}

TEST(PictureBusy, IdleIgnoresProgressAndFinish) {
    PictureBusy busy;
    Counter counter(busy);
    busy.setProgress(0.5);
    busy.finish();
    EXPECT_EQ(counter.count, 0);
    EXPECT_DOUBLE_EQ(busy.progress(), -1);
    EXPECT_FALSE(busy.label());
}

TEST(PictureBusy, FailureShowsItsTextForAWhileAndANewStartClearsIt) {
    // A short display time of 60 ms keeps the test quick.
    PictureBusy busy(std::chrono::milliseconds(60));
    busy.start(QStringLiteral("Обложка"));
    busy.setProgress(0.4);
    busy.fail(QStringLiteral("Файл слишком большой"));
    EXPECT_FALSE(busy.label());
    EXPECT_DOUBLE_EQ(busy.progress(), -1);
    EXPECT_EQ(busy.message(), QStringLiteral("Файл слишком большой"));
    busy.finish();
    EXPECT_TRUE(busy.message()) << "finish leaves a shown message to its timer";
    ASSERT_TRUE(spinUntil([&] { return !busy.message(); }, 2000));

    busy.fail(QStringLiteral("Нет связи"));
    busy.start(QStringLiteral("Аватар"));
    EXPECT_FALSE(busy.message());
    // Twice the display time, so a timer left over from the failure would have fired by now.
    spinFor(120);
    EXPECT_EQ(busy.label(), QStringLiteral("Аватар")) << "the old timer was cancelled";
}

} // namespace
} // namespace tazu::test
