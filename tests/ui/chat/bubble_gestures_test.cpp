// Clicks on bubbles shown as widgets, with every action written down.

#include "bubble_world.h"

#include "app/look/tazu_theme.h"
#include "app/ui/widgets/bubble/bubble_chips.h"
#include "app/ui/widgets/bubble/message_text.h"
#include "ui/support/hold_press.h"
#include "ui/support/screen_checks.h"

#include <QPainter>
#include <QTest>

namespace tazu::test {
namespace {

using namespace ChatSamples;

// fieldsOf() takes user 1 as the viewer, so this has to stay 1 for kMe messages to count as mine.
// kPeer may be another id as long as it differs.
constexpr qint64 kMe = 1;
constexpr qint64 kPeer = 5;

class BubbleGestures : public BubbleWorld {
protected:
    // QTest clicks on whole pixels while the layout is in fractions, so the centre is rounded to
    // the nearest one.
    static QPoint centre(const QRectF &box) { return box.center().toPoint(); }
};

TEST_F(BubbleGestures, ARightClickOnASingleMessageOpensItsMenuAtThePointer) {
    const ChatMessage m = text(kPeer, QStringLiteral("Привет"));
    BubbleView &view = show(fieldsOf(m));
    const QPoint at = centre(view.bubble().layout().frame);
    QTest::mouseClick(&view, Qt::RightButton, {}, at);
    // Comparing the whole list also proves that the click set off no second action, and the ASSERT
    // keeps calls[0] below from reading an empty list.
    ASSERT_EQ(actions.names(), QStringList{QStringLiteral("contextTap")});
    EXPECT_EQ(actions.calls[0].message, m.id);
    EXPECT_EQ(actions.calls[0].global, view.mapToGlobal(at));
    // Beside the bubble the row takes no click.
    QTest::mouseClick(&view, Qt::RightButton, {}, QPoint(view.width() - 2, at.y()));
    // Still the one call from the first click: the click two pixels from the row's right edge
    // added nothing.
    EXPECT_EQ(actions.calls.size(), 1);
}

TEST_F(BubbleGestures, ARightClickOnAnAlbumCellOpensTheCellsMenuOnly) {
    QList<ChatMessage> items;
    for (int i = 0; i < 3; ++i) {
        items.append(message(kPeer, withMedia(QStringLiteral("photo"), media(QStringLiteral("p.jpg"), 10, 4, 3))));
    }
    BubbleFields fields = fieldsOf(items.front());
    // The fields start from the first item, but the group is what turns the bubble into an album
    // with a live body per item. The clicked cell is the third, so a menu wrongly opened for the
    // first item would show up as a wrong id.
    fields.group = items;
    BubbleView &view = show(fields);
    ASSERT_EQ(view.liveBodies().size(), 3u);
    QWidget &third = *view.liveBodies()[2];
    QTest::mouseClick(&third, Qt::RightButton, {}, QPoint(20, 20));
    ASSERT_EQ(actions.names(), QStringList{QStringLiteral("itemMenu")});
    EXPECT_EQ(actions.calls[0].message, items[2].id);
    // The click point is relative to the cell, so it is the cell, not the whole view, that maps it
    // to the screen.
    EXPECT_EQ(actions.calls[0].global, third.mapToGlobal(QPoint(20, 20)));
    // Nor does the album's frame open the whole message's menu.
    QTest::mouseClick(&view, Qt::RightButton, {}, view.bubble().layout().frame.topLeft().toPoint() + QPoint(2, 30));
    EXPECT_EQ(actions.calls.size(), 1);
    // A held press on a cell opens the cell's menu too.
    EXPECT_TRUE(holdUntil(third, QPoint(30, 30), [&] { return actions.calls.size() == 2; }));
    // The EXPECT above lets the test go on after a press that timed out, so the count is asserted
    // again before calls[1] is read.
    ASSERT_EQ(actions.calls.size(), 2);
    EXPECT_EQ(actions.calls[1].what, QStringLiteral("itemMenu"));
    EXPECT_EQ(actions.calls[1].message, items[2].id);
}

// The message is a failed one on purpose, because a tap on it would retry. Seeing longPress as the
// sole name therefore shows that the press was not counted as a tap as well.
TEST_F(BubbleGestures, AHeldPressOpensTheMenuAndIsNoTap) {
    ChatMessage m = text(kMe, QStringLiteral("Не ушло"));
    m.status = MsgStatus::failed;
    BubbleView &view = show(fieldsOf(m));
    const QPoint at = centre(view.bubble().layout().frame);
    EXPECT_TRUE(holdUntil(view, at, [&] { return !actions.calls.empty(); }));
    ASSERT_EQ(actions.names(), QStringList{QStringLiteral("longPress")});
    EXPECT_EQ(actions.calls[0].global, view.mapToGlobal(at));
}

TEST_F(BubbleGestures, ATapRetriesOnlyAFailedMessage) {
    for (const MsgStatus status : {MsgStatus::sent, MsgStatus::sending, MsgStatus::failed}) {
        // The recorder outlives the views of the loop, so calls from the previous status must go
        // before this one is checked.
        actions.calls.clear();
        ChatMessage m = text(kMe, QStringLiteral("Сообщение"));
        m.status = status;
        BubbleView &view = show(fieldsOf(m));
        QTest::mouseClick(&view, Qt::LeftButton, {}, centre(view.bubble().layout().frame));
        EXPECT_EQ(actions.names(), status == MsgStatus::failed ? QStringList{QStringLiteral("retry")} : QStringList{})
            << int(status);
        // show() puts views at the same place in the window, so the old one goes before the next
        // is shown.
        delete &view;
    }
}

TEST_F(BubbleGestures, ATapOnAStickerRetriesWhenFailedAndOpensItOtherwise) {
    for (const MsgStatus status : {MsgStatus::failed, MsgStatus::sent}) {
        actions.calls.clear();
        ChatMessage m = message(kMe, withMedia(QStringLiteral("sticker"), media(QStringLiteral("s"), 1, 512, 512)));
        m.status = status;
        BubbleView &view = show(fieldsOf(m));
        ASSERT_EQ(view.liveBodies().size(), 1u);
        // A sticker is a live body, a child widget over the bubble, so the click goes to that
        // widget and not to the view. The retry must work from there too.
        QTest::mouseClick(view.liveBodies()[0].get(), Qt::LeftButton, {}, QPoint(40, 40));
        EXPECT_EQ(actions.names(),
                  QStringList{status == MsgStatus::failed ? QStringLiteral("retry") : QStringLiteral("sticker")});
        delete &view;
    }
}

TEST_F(BubbleGestures, TheCallBackButtonWorksOnlyWithItsAction) {
    const ChatMessage m = message(kPeer, call({true, QStringLiteral("missed"), 0}));
    // Set before show(), so the view is built with the action already refused. The button keeps
    // its box in the layout, which lets the click below aim at it.
    actions.callBack = false;
    BubbleView &off = show(fieldsOf(m));
    ASSERT_FALSE(off.bubble().callBackEnabled());
    QTest::mouseClick(&off, Qt::LeftButton, {}, centre(off.bubble().layout().callButton));
    EXPECT_TRUE(actions.calls.isEmpty());
    // The tooltip still names the call while the button is off.
    EXPECT_EQ(off.bubble().toolTipAt(off.bubble().layout().callButton.center()), QStringLiteral("Видеозвонок"));
    delete &off;
    actions.callBack = true;
    BubbleView &on = show(fieldsOf(m));
    QTest::mouseClick(&on, Qt::LeftButton, {}, centre(on.bubble().layout().callButton));
    ASSERT_EQ(actions.names(), QStringList{QStringLiteral("callBack")});
    // True comes from the first field of the call() record above, which marks a video call.
    EXPECT_TRUE(actions.calls[0].video);
}

TEST_F(BubbleGestures, ACallRecordShowsItsTitleTimeAndDuration) {
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds; the text drops the seconds and reads "1 ч
    // 2 мин". The call comes from kPeer, which makes it an incoming one, and the last two
    // arguments give the time 10:00.
    BubbleView &view = show(fieldsOf(message(kPeer, call({false, QStringLiteral("ended"), 3725}), 10, 0)));
    QStringList drawn;
    for (const DrawnText &t : recordTexts(view)) {
        drawn.append(t.text);
    }
    EXPECT_TRUE(drawn.contains(QStringLiteral("Входящий звонок"))) << drawn.join(u'|').toStdString();
    EXPECT_TRUE(drawn.contains(QStringLiteral("10:00, 1 ч 2 мин"))) << drawn.join(u'|').toStdString();
}

TEST_F(BubbleGestures, QuoteAndAuthorAreTargetsOnlyWithTheirActions) {
    const ChatMessage asked = text(kMe, QStringLiteral("Вопрос"));
    BubbleFields fields = fieldsOf(text(kPeer, QStringLiteral("Ответ")));
    fields.replyTo = asked;
    fields.replyAuthor = QStringLiteral("Я");
    fields.authorName = QStringLiteral("Борис");
    actions.quoteTap = false;
    actions.authorTap = false;
    BubbleView &plain = show(fields);
    // Quote and author are laid out even when their actions are refused, so both clicks hit real
    // boxes and the empty record means they were ignored.
    QTest::mouseClick(&plain, Qt::LeftButton, {}, centre(plain.bubble().layout().quote));
    QTest::mouseClick(&plain, Qt::LeftButton, {}, centre(plain.bubble().layout().author));
    EXPECT_TRUE(actions.calls.isEmpty());
    EXPECT_EQ(plain.bubble().cursorAt(plain.bubble().layout().quote.center()), Qt::ArrowCursor);
    delete &plain;
    actions.quoteTap = true;
    actions.authorTap = true;
    BubbleView &live = show(fields);
    QTest::mouseClick(&live, Qt::LeftButton, {}, centre(live.bubble().layout().quote));
    QTest::mouseClick(&live, Qt::LeftButton, {}, centre(live.bubble().layout().author));
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // comma between the names would split the macro's arguments.
    EXPECT_EQ(actions.names(), (QStringList{QStringLiteral("quoteTap"), QStringLiteral("authorTap")}));
    EXPECT_EQ(live.bubble().cursorAt(live.bubble().layout().author.center()), Qt::PointingHandCursor);
}

TEST_F(BubbleGestures, ADragOverTheTextReportsTheSelection) {
    BubbleView &view = show(fieldsOf(text(kPeer, QStringLiteral("Выдели меня целиком"))));
    const QRectF box = view.bubble().layout().text;
    const QPoint from = box.topLeft().toPoint() + QPoint(1, 5);
    // Ends 60 pixels short of the text's right edge and at the height of the start, so the drag
    // runs along one line and covers the first word without having to hit an exact letter.
    const QPoint to = QPoint(int(box.left() + view.bubble().text()->size().width() - 60), from.y());
    QTest::mousePress(&view, Qt::LeftButton, {}, from);
    QTest::mouseMove(&view, to);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, to);
    ASSERT_FALSE(actions.selections.isEmpty());
    // An entry may be nullopt, which stands for a dropped selection, so it is checked before being
    // dereferenced.
    ASSERT_TRUE(actions.selections.back());
    EXPECT_TRUE(actions.selections.back()->startsWith(QStringLiteral("Выдели")));
    EXPECT_FALSE(actions.names().contains(QStringLiteral("longPress")));
    // A click on the bubble beside the text drops it.
    QTest::mouseClick(&view, Qt::LeftButton, {}, view.bubble().layout().frame.topLeft().toPoint() + QPoint(3, 2));
    EXPECT_EQ(actions.selections.back(), std::nullopt);
}

TEST_F(BubbleGestures, ABubbleFollowsTheTheme) {
    theme.setMode(ThemeMode::light);
    BubbleView &view = show(fieldsOf(text(kPeer, QStringLiteral("Ночь"))));
    EXPECT_EQ(view.bubble().look(), BubbleLook::of(TazuTheme::light()));
    theme.setMode(ThemeMode::dark);
    // Lets events queued by the theme change reach the view before its look is read.
    QApplication::processEvents();
    EXPECT_EQ(view.bubble().look(), BubbleLook::of(ThemeManager::of(&view)));
    // The line above would also hold if view and manager had both stayed light; this one pins the
    // colour to the dark theme itself.
    EXPECT_EQ(view.bubble().look().colors.bubbleIn, TazuTheme::dark().colors.bubbleIn);
}

TEST(ServiceChip, ATapOnThePillCallsItsTap) {
    int taps = 0;
    const ServiceChip chip(QStringLiteral("Борис сменил фон чата"), [&taps] { ++taps; });
    const QRectF pill = chip.pill(400);
    // The pill is centred in the 400 wide row, so x = 2 lies outside it. The tap must return false
    // and leave the counter alone, which the count of 1 below confirms.
    EXPECT_FALSE(chip.tap(QPointF(2, pill.center().y()), 400));
    EXPECT_TRUE(chip.tap(pill.center(), 400));
    EXPECT_EQ(taps, 1);
    const ServiceChip still(QStringLiteral("Без действия"));
    EXPECT_FALSE(still.tappable());
    EXPECT_FALSE(still.tap(still.pill(400).center(), 400));
    EXPECT_NEAR(pill.center().x(), 200, 0.5);
    EXPECT_GE(DayChip(QStringLiteral("12 декабря")).height(400), 16 + 8);
}

// The bubble on a grey backdrop, to read its pixels.
class Backdrop final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Mid grey leaves room both ways: a shadow makes it darker and a white border makes its
    // surroundings lighter.
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), QColor(0x80, 0x80, 0x80)); }
};

// Draws the same own message with a half transparent and an opaque fill and compares three pixels
// of each picture: just below the frame, on its left edge, and six pixels inside.
TEST_F(BubbleGestures, ATranslucentOwnBubbleGetsAWhiteBorderAndNoShadow) {
    const auto sample = [&](QRgb fill) {
        AppTheme light = TazuTheme::light();
        light.colors.bubble = fill;
        theme.setThemes(light, TazuTheme::dark());
        theme.setMode(ThemeMode::light);
        auto *backdrop = new Backdrop(&window);
        backdrop->setGeometry(0, 0, kRowWidth, 120);
        backdrop->show();
        BubbleFields fields = fieldsOf(text(kMe, QStringLiteral("Полупрозрачный")));
        // Not made through show(), which would parent the view to the window: it has to be a child
        // of the backdrop for grab() to draw the bubble over the grey.
        auto *view = new BubbleView(services.providers(), fields, actions, backdrop);
        view->setGeometry(0, 0, kRowWidth, view->heightForWidth(kRowWidth));
        view->show();
        QApplication::processEvents();
        const QImage shot = backdrop->grab().toImage();
        const QRectF frame = view->bubble().layout().frame;
        const int midX = int(frame.center().x());
        const int midY = int(frame.center().y());
        struct Pixels {
            QColor below, edge, inside;
        } pixels{shot.pixelColor(midX, int(frame.bottom()) + 1), shot.pixelColor(int(frame.left()), midY),
                 shot.pixelColor(int(frame.left()) + 6, midY)};
        // Takes the view with it, as its child. The pixels are copied out by then, so nothing read
        // later points into either widget.
        delete backdrop;
        return pixels;
    };
    const QColor grey(0x80, 0x80, 0x80);
    // The sum of three channels, from 0 to 765; the grey comes to 384.
    const auto lightness = [](const QColor &c) { return c.red() + c.green() + c.blue(); };

    // Alpha 0x80 mixes the fill about half and half with the grey: 51, 102, 153 become roughly 89,
    // 115, 141, a sum near 345. The edge must be at least 30 above what is read inside.
    const auto translucent = sample(0x80336699);
    EXPECT_LE(std::abs(lightness(translucent.below) - lightness(grey)), 6) << "no shadow";
    EXPECT_GE(lightness(translucent.edge) - lightness(translucent.inside), 30) << "a white border";

    const auto opaque = sample(0xFF336699);
    // A sum of 378 or less counts as a shadow, while the translucent case had to stay within 378
    // to 390.
    EXPECT_LE(lightness(opaque.below), lightness(grey) - 6) << "a shadow";
    EXPECT_LE(std::abs(lightness(opaque.edge) - lightness(opaque.inside)), 12) << "no border";
}

} // namespace
} // namespace tazu::test
