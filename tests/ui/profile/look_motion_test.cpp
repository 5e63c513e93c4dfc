// Frame and effect views: their clocks follow the motion switch, they stand
// still at their fixed moments, and the frame layer sits beyond the avatar.

#include "app/ui/kit/animation.h"
#include "app/ui/widgets/pictures/avatar_frame_view.h"
#include "app/ui/widgets/profile/profile_effect_view.h"

#include <QApplication>
#include <QPointer>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

namespace tazu {
namespace {

class LookMotion : public ::testing::Test {
protected:
    ~LookMotion() override { Animation::setReducedMotion(false); }

    // The clock is started or stopped on the next turn of the event loop.
    static void nextTurn() { QApplication::processEvents(); }

    // Moves the view's clock to `ms` of its period.
    static void step(QWidget &view, int ms) {
        auto *clock = view.findChild<QVariantAnimation *>();
        ASSERT_NE(clock, nullptr);
        clock->setCurrentTime(ms);
    }

    AvatarFrameView *framed(QWidget &host, bool animate) {
        auto *view = new AvatarFrameView(AvatarFrame::Kind::crown, 100, new QWidget, animate, QColor(Qt::red), false,
                                         &host);
        view->move(150, 200);
        return view;
    }
};

TEST_F(LookMotion, ReducedMotionKeepsFramesAndEffectsStill) {
    Animation::setReducedMotion(true);
    QWidget host;
    host.resize(400, 400);
    AvatarFrameView *frame = framed(host, true);
    auto *effect = new ProfileEffectView(ProfileEffect::Kind::snow, 0.7, &host);
    host.show();
    nextTurn();
    EXPECT_FALSE(frame->hasClock()) << "made on the first build that may animate";
    EXPECT_DOUBLE_EQ(frame->progress(), 0.2);
    EXPECT_FALSE(effect->isMoving());
    EXPECT_DOUBLE_EQ(effect->progress(), 0.35);

    Animation::setReducedMotion(false);
    nextTurn();
    EXPECT_TRUE(frame->hasClock());
    EXPECT_TRUE(frame->isMoving());
    EXPECT_TRUE(effect->isMoving());
    step(*frame, 3000);
    EXPECT_DOUBLE_EQ(frame->progress(), 0.5);
    step(*effect, 2500);
    EXPECT_DOUBLE_EQ(effect->progress(), 0.25);

    Animation::setReducedMotion(true);
    EXPECT_DOUBLE_EQ(frame->progress(), 0.2);
    EXPECT_DOUBLE_EQ(effect->progress(), 0.35);
    nextTurn();
    EXPECT_FALSE(frame->isMoving());
    EXPECT_FALSE(effect->isMoving());
    EXPECT_TRUE(frame->hasClock());

    Animation::setReducedMotion(false);
    nextTurn();
    EXPECT_TRUE(frame->isMoving()) << "motion back on restarts them";
    EXPECT_TRUE(effect->isMoving());
}

TEST_F(LookMotion, AFrameThatMayNotAnimateNeverMakesAClock) {
    QWidget host;
    host.resize(400, 400);
    AvatarFrameView *frame = framed(host, false);
    host.show();
    nextTurn();
    Animation::setReducedMotion(true);
    nextTurn();
    Animation::setReducedMotion(false);
    nextTurn();
    EXPECT_FALSE(frame->hasClock());
    EXPECT_DOUBLE_EQ(frame->progress(), 0.2);
    EXPECT_EQ(frame->findChild<QVariantAnimation *>(), nullptr);
}

TEST_F(LookMotion, TheFrameLayerLivesInTheNearestAncestorThatHoldsIt) {
    QWidget host;
    host.resize(400, 400);
    // A row too short for the crown, holding a wrapper as large as the avatar, as Avatar is.
    auto *row = new QWidget(&host);
    row->setGeometry(0, 100, 400, 120);
    auto *wrapper = new QWidget(row);
    wrapper->setGeometry(150, 10, 100, 100);
    auto *view = new AvatarFrameView(AvatarFrame::Kind::crown, 100, new QWidget, false, std::nullopt, false, wrapper);
    host.show();
    nextTurn();
    QWidget *layer = view->layer();
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->parentWidget(), &host);
    EXPECT_EQ(layer->geometry(), QRect(150 - 14, 100 + 10 - 42, 128, 156));
    EXPECT_TRUE(layer->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(layer->isVisible());
    wrapper->move(20, 60);
    EXPECT_EQ(layer->geometry().topLeft(), QPoint(20 - 14, 100 + 60 - 42));
    // Once the row has room, the layer moves into it.
    row->resize(400, 300);
    EXPECT_EQ(layer->parentWidget(), row);
    EXPECT_EQ(layer->geometry().topLeft(), QPoint(20 - 14, 60 - 42));
    wrapper->hide();
    EXPECT_FALSE(layer->isVisible());
    delete wrapper;
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(row->findChildren<QWidget *>().isEmpty()) << "the layer goes with its avatar";
}

// Runs `onShow` when its widget is first shown.
class ShowHook final : public QWidget {
public:
    ShowHook(std::function<void()> onShow, QWidget *parent) : QWidget(parent), _onShow(std::move(onShow)) {}

protected:
    void showEvent(QShowEvent *) override { std::exchange(_onShow, {})(); }

private:
    std::function<void()> _onShow;
};

// An avatar rebuilds on its first show and drops its old frame view, while the
// ancestor holding the layer is still walking a copy of its child list.
TEST_F(LookMotion, AFrameViewDroppedWhileItsHostShowsLeavesNoChildOfItDangling) {
    QWidget host;
    host.resize(400, 400);
    QPointer<AvatarFrameView> view;
    QPointer<QWidget> layer;
    bool layerOutlivedTheShow = false;
    new ShowHook(
        [&] {
            delete view.data();
            layerOutlivedTheShow = !layer.isNull() && layer->isHidden();
        },
        &host);
    auto *wrapper = new QWidget(&host);
    wrapper->setGeometry(150, 100, 100, 100);
    view = new AvatarFrameView(AvatarFrame::Kind::crown, 100, new QWidget, false, std::nullopt, false, wrapper);
    layer = view->layer();
    ASSERT_EQ(layer->parentWidget(), &host) << "the crown reaches beyond the wrapper";
    host.show();
    EXPECT_TRUE(layerOutlivedTheShow) << "the host still walks its children";
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(layer.isNull());
}

} // namespace
} // namespace tazu
