// The bubble's geometry and content rules, read from its layout.

#include "bubble_world.h"

#include "app/look/tazu_theme.h"
#include "app/ui/widgets/bubble/bubble_metrics.h"
#include "app/ui/widgets/bubble/live_sizes.h"
#include "app/ui/widgets/bubble/message_text.h"
#include "app/ui/widgets/theme_message_card.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tazu::test {
namespace {

using namespace ChatSamples;

// The ids decide the side: lone() calls a message mine when its sender is kBubbleMe.
constexpr qint64 kBubbleMe = 1;
constexpr qint64 kBubblePeer = 5;
// The row width handed to layout(). Positions on the right are checked against it, so a right edge
// 8 px in stands at 440 - 8 = 432.
constexpr double kRow = 440;

// The fields of a single message that ends its run, which is why tail is set. The width limit of
// 343 is below the row's 440, so the limit and not the row decides how wide a bubble gets. Tests
// change single fields afterwards and then call make().
BubbleFields lone(const ChatMessage &message) {
    BubbleFields fields(message);
    fields.mine = message.senderId == kBubbleMe;
    fields.tail = true;
    fields.senderId = message.senderId;
    fields.myId = kBubbleMe;
    fields.maxWidth = 343;
    return fields;
}

class MessageBubbleTest : public ::testing::Test {
protected:
    // Lays the bubble out at once, so that layout() can be read from the result. Fields must be
    // complete before the call, and so must actions.react, which decides whether there is a
    // reaction slot.
    std::unique_ptr<MessageBubble> make(const BubbleFields &fields) {
        auto bubble = std::make_unique<MessageBubble>(fields, actions, BubbleLook::of(TazuTheme::light()));
        bubble->layout(kRow);
        return bubble;
    }

    RecordingActions actions;
};

TEST_F(MessageBubbleTest, MarginsFollowDensitySideTailAndLayout) {
    struct Case {
        MessageDensity density;
        ChatLayout layout;
        bool mine;
        bool tail;
        QMarginsF margin;
    };
    // Margins are left, top, right, bottom. Bubbles keep 8 px on their own side and 48 on the
    // other; the lines layout has 0 and 12 even for my messages. Density sets the vertical 0.5,
    // 1.5 or 3, and a tail adds to the bottom only: 0.5 + 2.5 = 3 for compact, 1.5 + 4.5 = 6 for
    // normal, 3 + 8 = 11 for roomy.
    const Case cases[] = {
        {MessageDensity::compact, ChatLayout::bubbles, true, false, {48, 0.5, 8, 0.5}},
        {MessageDensity::compact, ChatLayout::bubbles, false, true, {8, 0.5, 48, 3}},
        {MessageDensity::normal, ChatLayout::bubbles, true, true, {48, 1.5, 8, 6}},
        {MessageDensity::normal, ChatLayout::bubbles, false, false, {8, 1.5, 48, 1.5}},
        {MessageDensity::roomy, ChatLayout::bubbles, false, true, {8, 3, 48, 11}},
        {MessageDensity::roomy, ChatLayout::lines, true, true, {0, 3, 12, 11}},
        {MessageDensity::normal, ChatLayout::lines, true, false, {0, 1.5, 12, 1.5}},
    };
    for (const Case &c : cases) {
        BubbleFields fields = lone(text(c.mine ? kBubbleMe : kBubblePeer, QStringLiteral("a")));
        fields.style.density = c.density;
        fields.style.layout = c.layout;
        fields.tail = c.tail;
        EXPECT_EQ(MessageBubble::margin(fields), c.margin) << int(c.density) << int(c.layout) << c.mine << c.tail;
    }
}

TEST_F(MessageBubbleTest, OnlyTheLastOfARunGetsTheSmallCornerOnTheRawMineSide) {
    for (const ChatLayout layout : {ChatLayout::bubbles, ChatLayout::lines}) {
        for (const bool mine : {true, false}) {
            for (int i = 0; i < 3; ++i) {
                BubbleFields fields = lone(text(mine ? kBubbleMe : kBubblePeer, QStringLiteral("run")));
                fields.style.layout = layout;
                // A run of three, in which only the message at index 2 has the tail.
                fields.tail = i == 2;
                const Corners c = MessageBubble::radius(fields);
                const double r = fields.style.radius;
                EXPECT_EQ(c.topLeft, r);
                EXPECT_EQ(c.topRight, r);
                // The side comes from fields.mine as it was set. So my last message keeps its
                // small corner at the bottom right in the lines layout too, although the bubble
                // itself then stands on the left.
                EXPECT_EQ(c.bottomRight, i == 2 && mine ? 4 : r) << i << mine;
                EXPECT_EQ(c.bottomLeft, i == 2 && !mine ? 4 : r) << i << mine;
            }
        }
    }
    // A radius below 4 stays as it is.
    BubbleFields small = lone(text(kBubbleMe, QStringLiteral("a")));
    small.style.radius = 2;
    EXPECT_EQ(MessageBubble::radius(small).bottomRight, 2);
}

TEST_F(MessageBubbleTest, OwnBubblesGoRightAndEveryLineGoesLeft) {
    BubbleFields mine = lone(text(kBubbleMe, QStringLiteral("мой")));
    // A right edge of 440 - 8 = 432: the frame ends at the row's right margin.
    EXPECT_DOUBLE_EQ(make(mine)->layout().frame.right(), kRow - 8);
    mine.style.layout = ChatLayout::lines;
    const auto line = make(mine);
    EXPECT_DOUBLE_EQ(line->layout().frame.left(), 0);
    EXPECT_FALSE(line->layout().framed);
    // mine() answers for the side shown, not for the sender: fields.mine is still true here, but
    // in the lines layout the bubble reports false.
    EXPECT_FALSE(line->mine());
    EXPECT_DOUBLE_EQ(make(lone(text(kBubblePeer, QStringLiteral("чужой"))))->layout().frame.left(), 8);
}

TEST_F(MessageBubbleTest, MetaWidthAddsSecondsClockEditAndTicks) {
    struct Case {
        bool seconds;
        bool clock12;
        bool edited;
        bool mine;
        bool showTicks;
        double width;
    };
    // The base width is 38, and each part adds its own share: 17 for seconds, 22 for the 12-hour
    // clock, 34 for the edit mark, 20 for ticks. Ticks need both an own message and showTicks, so
    // the first row stays at 38 with showTicks on. All together give 38 + 17 + 22 + 34 + 20 = 131.
    const Case cases[] = {
        {false, false, false, false, true, 38},     {true, false, false, false, true, 38 + 17},
        {false, true, false, false, true, 38 + 22}, {false, false, true, false, true, 38 + 34},
        {false, false, false, true, true, 38 + 20}, {false, false, false, true, false, 38},
        {true, true, true, true, true, 38 + 17 + 22 + 34 + 20},
    };
    for (const Case &c : cases) {
        ChatMessage m = text(c.mine ? kBubbleMe : kBubblePeer, QStringLiteral("a"));
        if (c.edited) {
            // The edit mark depends on editedAt being set, here to one second after the message
            // was created.
            m.editedAt = m.createdAt + 1000;
        }
        BubbleFields fields = lone(m);
        fields.style.seconds = c.seconds;
        fields.style.clock12 = c.clock12;
        fields.showTicks = c.showTicks;
        EXPECT_EQ(MessageBubble::metaWidth(fields), c.width);
    }
}

TEST_F(MessageBubbleTest, TheLastLineWrapsBeforeTheMetaLine) {
    const QString words = QStringLiteral("Встречаемся у входа");
    BubbleFields plain = lone(text(kBubblePeer, words));
    // Measured in the bubble's own body font, so the limit derived from it fits whatever font the
    // machine has.
    const double textWidth = QFontMetricsF(BubbleMetrics::bodyFont(plain.style, false)).horizontalAdvance(words);
    // Room for the words and the shortest meta line, not for the longest.
    plain.maxWidth = std::ceil(textWidth) + 20 + 38 + 10;
    const auto one = make(plain);
    // My own edited message with seconds and a 12-hour clock has the widest meta line, 131 px
    // against the 38 of the plain one. Both get the same words and the same limit, so the meta
    // line alone causes the second line.
    ChatMessage edited = text(kBubbleMe, words);
    edited.editedAt = edited.createdAt + 1000;
    BubbleFields full = lone(edited);
    full.maxWidth = plain.maxWidth;
    full.style.seconds = true;
    full.style.clock12 = true;
    const auto two = make(full);
    // The factor 1.5 tells two lines from one without depending on the exact line height of the
    // font.
    EXPECT_GT(two->layout().text.height(), one->layout().text.height() * 1.5);
    // The meta line never covers the text's last line.
    EXPECT_GE(two->layout().meta.left(), two->layout().text.left() + two->text()->size().width() - 131 - 0.5);
    // Together with the check above this holds the meta line between the end of the text and the
    // edge of the frame.
    EXPECT_LE(two->layout().meta.right(), two->layout().frame.right());
}

TEST_F(MessageBubbleTest, PhotoCornersByCaptionAndQuote) {
    const MediaRef ref = media(QStringLiteral("a.jpg"), 1000, 1600, 1200);
    // The picture lies 3 px inside a bubble with a radius of 16, so its outer corners are 13 to
    // run parallel to the bubble's.
    const double r = 16 - 3;
    struct Case {
        QString caption;
        bool quoted;
        Corners corners;
    };
    // Alone, the picture has 13 at all corners. A caption turns two of them into 4. With a quote
    // all four are 10, and then the caption makes no difference.
    const Case cases[] = {
        {QString(), false, Corners::all(r)},
        {QStringLiteral("подпись"), false, {r, r, 4, 4}},
        {QString(), true, Corners::all(10)},
        {QStringLiteral("подпись"), true, Corners::all(10)},
    };
    for (const Case &c : cases) {
        BubbleFields fields = lone(message(kBubblePeer, withMedia(QStringLiteral("photo"), ref, c.caption)));
        if (c.quoted) {
            fields.replyTo = text(kBubbleMe, QStringLiteral("вопрос"));
        }
        const auto bubble = make(fields);
        ASSERT_EQ(bubble->layout().body, BubbleBody::media);
        ASSERT_EQ(bubble->layout().live.size(), 1);
        EXPECT_EQ(bubble->layout().live[0].corners, c.corners) << c.caption.toStdString() << c.quoted;
        // The meta line is drawn over the picture only when there is no caption; otherwise it
        // belongs to the text.
        EXPECT_EQ(bubble->layout().metaOverPicture, c.caption.isEmpty());
        // The picture is the column: the bubble's width less 3 px on each side.
        EXPECT_DOUBLE_EQ(bubble->layout().live[0].rect.width(), std::min(343.0, 320.0) - 6);
    }
}

TEST_F(MessageBubbleTest, AlbumCellsComeInPairsWithAFullWidthLastOne) {
    // w = min(343, 390); c = (w - 9) / 2; every cell c + 36 high.
    const double w = 343;
    // The 9 px are three gaps of 3: left, middle and right. Here c = (343 - 9) / 2 = 167 and a
    // cell is 167 + 36 = 203 high.
    const double c = (w - 9) / 2;
    for (const int count : {2, 3, 5}) {
        QList<ChatMessage> items;
        for (int i = 0; i < count; ++i) {
            items.append(message(kBubblePeer, withMedia(QStringLiteral("photo"), media(QStringLiteral("p.jpg"), 10, 4, 3))));
        }
        // The row's message is the first item, while group carries the whole album, the first item
        // included.
        BubbleFields fields = lone(items.front());
        fields.group = items;
        const auto bubble = make(fields);
        const QList<LiveSlot> &cells = bubble->layout().live;
        ASSERT_EQ(cells.size(), count);
        for (int i = 0; i < count; ++i) {
            // Only an odd count leaves a last cell alone. With 5 items, cells 0 to 3 fill two rows
            // and cell 4 stretches over the third, 343 - 6 = 337 wide but still 203 high.
            const bool alone = i == count - 1 && count % 2 == 1;
            EXPECT_DOUBLE_EQ(cells[i].rect.width(), alone ? w - 6 : c) << count << " item " << i;
            EXPECT_DOUBLE_EQ(cells[i].rect.height(), c + 36);
            EXPECT_EQ(cells[i].corners, Corners::all(5));
            EXPECT_EQ(cells[i].item, i);
            // An odd index is the right half of a pair: level with its neighbour and 3 px beside
            // it. An even index above 0 opens a new row 3 px below the last one.
            if (i % 2 == 1) {
                EXPECT_DOUBLE_EQ(cells[i].rect.top(), cells[i - 1].rect.top());
                EXPECT_DOUBLE_EQ(cells[i].rect.left(), cells[i - 1].rect.right() + 3);
            } else if (i > 0) {
                EXPECT_DOUBLE_EQ(cells[i].rect.top(), cells[i - 1].rect.bottom() + 3);
            }
        }
        EXPECT_DOUBLE_EQ(bubble->layout().frame.width(), w);
    }
}

TEST_F(MessageBubbleTest, StickerAndTransferKeepTheirWidthLimits) {
    const MediaRef ref = media(QStringLiteral("s.webp"), 10, 512, 512);
    // One limit below the sticker's own 168 px and one above it: the square is 120 px in the first
    // case and 168 in the second.
    for (const double maxWidth : {120.0, 343.0}) {
        BubbleFields sticker = lone(message(kBubblePeer, withMedia(QStringLiteral("sticker"), ref)));
        sticker.maxWidth = maxWidth;
        const auto s = make(sticker);
        ASSERT_EQ(s->layout().body, BubbleBody::sticker);
        EXPECT_EQ(s->layout().live[0].rect.size(), QSizeF(std::min(maxWidth, 168.0), std::min(maxWidth, 168.0)));
        EXPECT_FALSE(s->layout().framed);
        EXPECT_LE(s->layout().frame.width(), maxWidth);
    }
    // The card stops growing at 340: a limit of 200 gives a frame of 200 with a slot of 182, a
    // limit of 500 gives 340 and 322.
    for (const double maxWidth : {200.0, 500.0}) {
        BubbleFields offer = lone(message(kBubbleMe, transfer({QStringLiteral("p"), QStringLiteral("f.bin"), 10,
                                                         QStringLiteral("application/octet-stream"), 2})));
        offer.maxWidth = maxWidth;
        const auto t = make(offer);
        ASSERT_EQ(t->layout().body, BubbleBody::p2p);
        EXPECT_DOUBLE_EQ(t->layout().frame.width(), std::min(maxWidth, 340.0));
        EXPECT_DOUBLE_EQ(t->layout().live[0].rect.width(), std::min(maxWidth, 340.0) - 18);
    }
}

TEST_F(MessageBubbleTest, NameColourIsOneOfSevenForEveryId) {
    // The index is the absolute id modulo 7, so 9 and -9 both give 2, the third colour of the
    // palette.
    EXPECT_EQ(MessageBubble::nameColor(9), 0xFFA695E7u);
    EXPECT_EQ(MessageBubble::nameColor(-9), MessageBubble::nameColor(9));
    const QList<QRgb> palette = {0xFFE17076, 0xFFF5A15E, 0xFFA695E7, 0xFF6DBF5C, 0xFF4DB7C8, 0xFF5CA3DE, 0xFFE575A6};
    // The absolute value of this id, 2^63, does not fit into qint64, so plain negation would
    // overflow. The id has to get its colour without that step.
    const qint64 lowest = std::numeric_limits<qint64>::min();
    // |lowest| mod 7 = 2^63 mod 7 = 1; the highest, 2^63 - 1, gives 0.
    EXPECT_EQ(MessageBubble::nameColor(lowest), palette[1]);
    EXPECT_EQ(MessageBubble::nameColor(std::numeric_limits<qint64>::max()), palette[0]);
    for (qint64 id = -20; id <= 20; ++id) {
        // Plain negation is fine for the test's own formula, as the ids here lie between -20 and
        // 20.
        EXPECT_EQ(MessageBubble::nameColor(id), palette[(id < 0 ? -id : id) % 7]);
    }
}

TEST_F(MessageBubbleTest, PlaceholdersStayFiniteAndWithinTheWidthForAnySizes) {
    const qint64 huge = std::numeric_limits<qint64>::max();
    struct Case {
        std::optional<qint64> w;
        std::optional<qint64> h;
    };
    // Zero, negative, missing and huge sides, alone and together. The size is worked out from the
    // ratio of these numbers, so each pair could lead to a division by zero, an overflow or an
    // absurd height.
    const Case cases[] = {{0, 100},       {100, 0},     {0, 0},         {huge, 1},         {1, huge},
                          {huge, huge},   {-5, 100},    {100, -5},      {std::nullopt, 10}, {10, std::nullopt},
                          {std::nullopt, std::nullopt}, {-huge, 0}};
    for (const QString &kind : {QStringLiteral("photo"), QStringLiteral("video")}) {
        // The upper bound of the height depends on the kind, the lower one of 110 does not.
        const double most = kind == u"photo" ? 420 : 380;
        for (const Case &c : cases) {
            const QSizeF size = attachmentSize(kind, media(QStringLiteral("x"), 1, c.w, c.h), 250);
            // The given width is kept as it is; bad numbers may only influence the height.
            EXPECT_EQ(size.width(), 250);
            EXPECT_TRUE(std::isfinite(size.height()));
            EXPECT_GE(size.height(), 110);
            EXPECT_LE(size.height(), most);
        }
    }
    // A zero height reads as the widest picture, 2.2 : 1; a missing one as 4 : 3 or 16 : 9.
    EXPECT_DOUBLE_EQ(attachmentSize(QStringLiteral("photo"), media(QStringLiteral("x"), 1, 100, 0), 320).height(),
                     std::max(110.0, 320 / 2.2));
    // Without sizes a photo reads as 4 : 3, so 320 * 3 / 4 = 240, and a video as 16 : 9, so 320 *
    // 9 / 16 = 180.
    EXPECT_DOUBLE_EQ(attachmentSize(QStringLiteral("photo"), media(QStringLiteral("x"), 1), 320).height(), 240);
    EXPECT_DOUBLE_EQ(attachmentSize(QStringLiteral("video"), media(QStringLiteral("x"), 1), 320).height(), 180);
    // A photo is at most 320 wide and a circle at most 220. Below its limit the circle takes the
    // width it is given and stays square.
    EXPECT_EQ(attachmentSize(QStringLiteral("photo"), media(QStringLiteral("x"), 1), 900).width(), 320);
    EXPECT_EQ(attachmentSize(QStringLiteral("circle"), media(QStringLiteral("x"), 1), 900), QSizeF(220, 220));
    EXPECT_EQ(attachmentSize(QStringLiteral("circle"), media(QStringLiteral("x"), 1), 150), QSizeF(150, 150));
    // A width that is negative, infinite or not a number counts as 0, and the height must remain
    // finite all the same.
    for (const double bad : {-1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        const QSizeF size = attachmentSize(QStringLiteral("file"), media(QStringLiteral("x"), 1), bad);
        EXPECT_EQ(size.width(), 0);
        EXPECT_TRUE(std::isfinite(size.height()));
    }
}

TEST_F(MessageBubbleTest, AnyNumbersAPeerSendsKeepEveryBoxFinite) {
    const qint64 huge = std::numeric_limits<qint64>::max();
    const qint64 lowest = std::numeric_limits<qint64>::min();
    QList<BubbleFields> rows;
    // The longest and the lowest duration a qint64 can hold, and none at all, each from a sender
    // with the lowest id.
    for (const qint64 dur : {huge, lowest, qint64(0)}) {
        rows.append(lone(message(lowest, call({true, QStringLiteral("ended"), dur}))));
    }
    for (const QString &kind : {QStringLiteral("photo"), QStringLiteral("video"), QStringLiteral("circle"),
                                QStringLiteral("voice"), QStringLiteral("file"), QStringLiteral("sticker")}) {
        // The fields are written into the JSON directly, as a peer could send them: a ratio of
        // huge to 1, a duration beyond the range of any integer and a wave of 5000 bytes.
        Json ref = media(QStringLiteral("x"), huge).toJson();
        ref["w"] = huge;
        ref["h"] = 1;
        ref["dur"] = 1e300;
        ref["wave"] = QByteArray(5000, '\xFF').toBase64().toStdString();
        Json extra = Json::object();
        extra["media"] = ref;
        rows.append(lone(message(huge, MessageContent(kind, {}, std::nullopt, extra))));
        // Wild numbers must not make the attachment unreadable, since it would then fall back to
        // text and the checks below would miss the media layout.
        EXPECT_NE(MessageBubble::bodyOf(rows.back()), BubbleBody::text) << kind.toStdString();
    }
    for (BubbleFields &fields : rows) {
        // 0 is the extreme case of a window with no room, 90 is narrower than the usual cards, and
        // 343 is the width the other tests use.
        for (const double maxWidth : {0.0, 90.0, 343.0}) {
            fields.maxWidth = maxWidth;
            const auto bubble = make(fields);
            const BubbleLayout &l = bubble->layout();
            // A finite height is not enough: one row of millions of pixels would still ruin the
            // feed, hence the bound of 2000.
            EXPECT_TRUE(std::isfinite(l.size.height()) && l.size.height() < 2000);
            // Half a pixel is allowed for rounding.
            EXPECT_LE(l.frame.width(), maxWidth + 0.5) << int(l.body);
            for (const LiveSlot &slot : l.live) {
                EXPECT_TRUE(std::isfinite(slot.rect.height()));
                EXPECT_LE(slot.rect.width(), maxWidth + 0.5);
            }
        }
    }
}

TEST_F(MessageBubbleTest, CallArrowsAndTitlesForEveryStatusSideAndKind) {
    const BubbleLook look = BubbleLook::of(TazuTheme::light());
    struct Case {
        const char *status;
        bool mine;
        const char *voice;
        const char *video;
        bool green;
    };
    const Case cases[] = {
        {"ended", true, "Исходящий звонок", "Исходящий видеозвонок", true},
        {"ended", false, "Входящий звонок", "Входящий видеозвонок", true},
        {"declined", true, "Отклонённый звонок", "Отклонённый видеозвонок", true},
        {"declined", false, "Отклонённый звонок", "Отклонённый видеозвонок", false},
        {"busy", true, "Занято", "Занято", true},
        {"busy", false, "Пропущенный звонок", "Пропущенный видеозвонок", false},
        {"failed", true, "Звонок не состоялся", "Видеозвонок не состоялся", true},
        {"failed", false, "Звонок не состоялся", "Видеозвонок не состоялся", false},
        {"missed", true, "Отменённый звонок", "Отменённый видеозвонок", true},
        {"missed", false, "Пропущенный звонок", "Пропущенный видеозвонок", false},
        {"odd", true, "Отменённый звонок", "Отменённый видеозвонок", true},
        {"odd", false, "Пропущенный звонок", "Пропущенный видеозвонок", false},
    };
    for (const Case &c : cases) {
        for (const bool video : {false, true}) {
            const CallInfo info{video, QString::fromLatin1(c.status), 0};
            EXPECT_EQ(info.title(c.mine), QString::fromUtf8(video ? c.video : c.voice)) << c.status << c.mine << video;
            // The direction follows the sender alone; status and kind do not turn the arrow.
            const MessageBubble::CallArrow arrow = MessageBubble::callArrow(info, c.mine, look);
            EXPECT_EQ(arrow.outgoing, c.mine) << c.status;
            EXPECT_EQ(arrow.colour, c.green ? 0xFF3FAE62u : look.error) << c.status << c.mine;
            // The bubble shows that title, and the button the record's kind.
            BubbleFields fields = lone(message(c.mine ? kBubbleMe : kBubblePeer, call(info)));
            const auto bubble = make(fields);
            ASSERT_EQ(bubble->layout().body, BubbleBody::call);
            // Asked at the centre of the button's rectangle, so this also shows that the laid out
            // button answers there. The tooltip depends on the kind of call, not on its status.
            EXPECT_EQ(bubble->toolTipAt(bubble->layout().callButton.center()),
                      video ? QStringLiteral("Видеозвонок") : QStringLiteral("Позвонить"));
        }
    }
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds; once there are hours, the seconds are left
    // out.
    EXPECT_EQ(CallInfo::durationText(3725), QStringLiteral("1 ч 2 мин"));
}

TEST_F(MessageBubbleTest, ACallWithoutAReadableRecordFallsThroughToText) {
    Json extra = Json::object();
    // The kind still says "call", but a string in place of the record cannot be read, so the kind
    // alone must not lead to a call bubble.
    extra["call"] = "not a map";
    const BubbleFields fields = lone(message(kBubblePeer, MessageContent(QStringLiteral("call"), {}, std::nullopt, extra)));
    EXPECT_EQ(MessageBubble::bodyOf(fields), BubbleBody::text);
    // The text shown is the content's own preview, so the row is not left blank.
    EXPECT_EQ(MessageBubble::bodyTextOf(fields).first, fields.message.content->previewFor(true));
    const auto bubble = make(fields);
    // No record means no call button, and the bubble has a text instead.
    EXPECT_TRUE(bubble->layout().callButton.isNull());
    ASSERT_NE(bubble->text(), nullptr);
}

TEST_F(MessageBubbleTest, TheMetaLineShowsTheWorstStatusOfTheAlbum) {
    QList<ChatMessage> items;
    for (int i = 0; i < 3; ++i) {
        items.append(message(kBubbleMe, withMedia(QStringLiteral("photo"), media(QStringLiteral("p.jpg"), 10))));
    }
    BubbleFields fields = lone(items.front());
    fields.group = items;
    // The starting point: all three items are sent.
    EXPECT_EQ(MessageBubble::effectiveStatus(fields), MsgStatus::sent);
    // One unfinished item is enough: sending outranks sent, although the row's own message is
    // already sent.
    fields.group[2].status = MsgStatus::sending;
    EXPECT_EQ(MessageBubble::effectiveStatus(fields), MsgStatus::sending);
    // Item 2 is still sending at this point, so the result shows that failed outranks sending,
    // wherever in the album it stands.
    fields.group[1].status = MsgStatus::failed;
    EXPECT_EQ(MessageBubble::effectiveStatus(fields), MsgStatus::failed);
}

TEST_F(MessageBubbleTest, AReplyToAnUnloadedMessageIsUnavailableWithoutAuthor) {
    // The content refers to message 42, but replyTo is left unset, which is how a quoted message
    // that is not loaded looks to the bubble.
    BubbleFields fields = lone(message(kBubblePeer, MessageContent(QStringLiteral("text"), QStringLiteral("да"), 42)));
    fields.replyAuthor = QStringLiteral("Борис");
    const std::optional<MessageBubble::Quote> quote = MessageBubble::quoteOf(fields);
    ASSERT_TRUE(quote);
    EXPECT_EQ(quote->text, QStringLiteral("Сообщение недоступно"));
    // The author is dropped even though replyAuthor is filled, since there is no message the name
    // could belong to.
    EXPECT_TRUE(quote->author.isEmpty());
    // A loaded one that could not be opened shows why.
    ChatMessage locked(1, QStringLiteral("x"), 0, 42, kBubbleMe);
    locked.error = QStringLiteral("🔒 Не расшифровано");
    fields.replyTo = locked;
    EXPECT_EQ(MessageBubble::quoteOf(fields)->text, QStringLiteral("🔒 Не расшифровано"));
    // With the quoted message present the author is shown again, even though its text could not be
    // opened.
    EXPECT_EQ(MessageBubble::quoteOf(fields)->author, QStringLiteral("Борис"));
    // A message that is no reply yields no quote at all, as opposed to a quote that is
    // unavailable.
    EXPECT_FALSE(MessageBubble::quoteOf(lone(text(kBubblePeer, QStringLiteral("без ответа")))));
}

TEST_F(MessageBubbleTest, TheLinesLayoutShowsNoAuthorInsideButKeepsTicks) {
    BubbleFields fields = lone(text(kBubblePeer, QStringLiteral("привет")));
    fields.authorName = QStringLiteral("Борис");
    // Checked first in the bubbles layout, so that the missing author below is known to come from
    // the layout and not from the fields.
    EXPECT_FALSE(make(fields)->layout().author.isNull());
    fields.style.layout = ChatLayout::lines;
    EXPECT_TRUE(make(fields)->layout().author.isNull());
    BubbleFields mine = lone(text(kBubbleMe, QStringLiteral("моё")));
    mine.style.layout = ChatLayout::lines;
    // mine() is false in the lines layout, so the width must be taken from the raw side: 38 + 20
    // for the ticks.
    EXPECT_EQ(MessageBubble::metaWidth(mine), 38 + 20);
    // A forwarded label stays, since the feed's name line does not say it.
    BubbleFields forwardedLines = lone(message(kBubblePeer, forwarded(QStringLiteral("x"), QStringLiteral("Анна"))));
    forwardedLines.style.layout = ChatLayout::lines;
    EXPECT_FALSE(make(forwardedLines)->layout().forwarded.isNull());
}

TEST_F(MessageBubbleTest, AMessageWithoutContentShowsItsErrorInItalics) {
    ChatMessage locked(1, QStringLiteral("x"), 0, 7, kBubblePeer);
    locked.error = QStringLiteral("🔒 Не расшифровано");
    const auto [shown, italic] = MessageBubble::bodyTextOf(lone(locked));
    // The error stands in for the text unchanged, and the italics set it apart from something the
    // sender wrote.
    EXPECT_EQ(shown, *locked.error);
    EXPECT_TRUE(italic);
    ChatMessage empty(1, QStringLiteral("y"), 0, 8, kBubblePeer);
    // With neither content nor error there is nothing to say, and the text is empty rather than a
    // made-up message.
    EXPECT_EQ(MessageBubble::bodyTextOf(lone(empty)).first, QString());
}

TEST_F(MessageBubbleTest, TheThemeCardReadsTheNameOrSaysItCannot) {
    EXPECT_EQ(ThemeMessageCard::lineOf(message(kBubblePeer, theme(QStringLiteral("Морской бриз")))),
              QStringLiteral("🎨 Тема «Морской бриз»"));
    EXPECT_EQ(ThemeMessageCard::lineOf(message(kBubblePeer, theme({}, false))), QStringLiteral("Тема не открылась"));
    // A theme message that carries no theme data gets the same line as one whose data cannot be
    // read.
    EXPECT_EQ(ThemeMessageCard::lineOf(message(kBubblePeer, MessageContent(QStringLiteral("theme")))),
              QStringLiteral("Тема не открылась"));
    const ChatMessage readable = message(kBubblePeer, theme(QStringLiteral("Т")));
    // The card is 280 wide where there is room and shrinks to the limit below that.
    EXPECT_EQ(ThemeMessageCard::sizeFor(readable, false, 600).width(), 280);
    EXPECT_EQ(ThemeMessageCard::sizeFor(readable, false, 200).width(), 200);
    // Only a peer's card has the install button under its lines.
    EXPECT_GT(ThemeMessageCard::sizeFor(readable, false, 600).height(),
              ThemeMessageCard::sizeFor(readable, true, 600).height());
    const ChatMessage unreadable = message(kBubblePeer, theme({}, false));
    // The unreadable card is a peer's and is still lower than my own readable one, which has no
    // button. So it offers no installation either.
    EXPECT_LT(ThemeMessageCard::sizeFor(unreadable, false, 600).height(),
              ThemeMessageCard::sizeFor(readable, true, 600).height());
}

TEST_F(MessageBubbleTest, TheReactionSlotSitsUnderTheBubbleOnlyWhereIMayReact) {
    ChatMessage liked = text(kBubblePeer, QStringLiteral("Ура"));
    liked.reactions.insert(kBubbleMe, {1, QStringLiteral("👍")});
    const auto incoming = make(lone(liked));
    const QRectF slot = incoming->layout().reactions;
    // The slot begins 2 px inside the bubble's left margin of 8 and runs to 440 - 48 = 392, the
    // end of the space a peer's bubble may use. For my own message it is mirrored: from 48 to 440
    // - 10 = 430.
    EXPECT_DOUBLE_EQ(slot.left(), 10);
    EXPECT_DOUBLE_EQ(slot.right(), kRow - 48);
    EXPECT_DOUBLE_EQ(slot.top(), incoming->layout().frame.bottom() + 5);
    ChatMessage mine = liked;
    mine.senderId = kBubbleMe;
    const auto own = make(lone(mine));
    EXPECT_DOUBLE_EQ(own->layout().reactions.left(), 48);
    EXPECT_DOUBLE_EQ(own->layout().reactions.right(), kRow - 10);
    BubbleFields lines = lone(mine);
    lines.style.layout = ChatLayout::lines;
    // The lines layout has a right margin of 12, so the slot ends at 428, whoever wrote the
    // message.
    EXPECT_DOUBLE_EQ(make(lines)->layout().reactions.right(), kRow - 12);
    // The message still has its reaction here, so only the missing right to react removes the
    // slot.
    actions.react = false;
    EXPECT_TRUE(make(lone(liked))->layout().reactions.isNull());
    actions.react = true;
    EXPECT_TRUE(make(lone(text(kBubblePeer, QStringLiteral("без реакций"))))->layout().reactions.isNull());
}

TEST_F(MessageBubbleTest, DispatchTakesTheFirstKindThatFits) {
    const MediaRef ref = media(QStringLiteral("a"), 1, 10, 10);
    struct Case {
        MessageContent content;
        BubbleBody body;
    };
    // The media kinds need both a known kind and a media reference. "gif-ish" has the reference
    // but an unknown kind, the bare photo has the kind but no reference, and both end up as text.
    const Case cases[] = {
        {call({false, QStringLiteral("ended"), 5}), BubbleBody::call},
        {transfer({QStringLiteral("p"), QStringLiteral("f"), 1, QStringLiteral("a/b"), 1}), BubbleBody::p2p},
        {theme(QStringLiteral("Т")), BubbleBody::theme},
        {withMedia(QStringLiteral("sticker"), ref), BubbleBody::sticker},
        {withMedia(QStringLiteral("voice"), ref), BubbleBody::media},
        {withMedia(QStringLiteral("gif-ish"), ref), BubbleBody::text},
        {MessageContent(QStringLiteral("photo")), BubbleBody::text},
        {MessageContent::text(QStringLiteral("t")), BubbleBody::text},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MessageBubble::bodyOf(lone(message(kBubblePeer, c.content))), c.body) << c.content.kind().toStdString();
    }
}

TEST_F(MessageBubbleTest, VoiceAndFileLeaveRoomForTheMetaLine) {
    const MediaRef ref = media(QStringLiteral("a.m4a"), 1000);
    const auto voice = make(lone(message(kBubbleMe, withMedia(QStringLiteral("voice"), ref))));
    const LiveSlot &card = voice->layout().live[0];
    // The meta line of my message is 38 + 20 = 58 wide. To the right of the voice card, less the
    // 10 px of padding, at least 58 - 10 = 48 must remain, with half a pixel for rounding.
    EXPECT_GE(voice->layout().frame.right() - 10 - card.rect.right(), MessageBubble::metaWidth(voice->fields()) - 10 - 0.5);
    const auto file = make(lone(message(kBubbleMe, withMedia(QStringLiteral("file"), ref))));
    // A file card leaves its room below instead: 14 px for the meta line above the 6 px of bottom
    // padding.
    EXPECT_DOUBLE_EQ(file->layout().frame.bottom() - 6 - file->layout().live[0].rect.bottom(), 14);
    EXPECT_LE(file->layout().meta.bottom(), file->layout().frame.bottom() - 6 + 0.5);
}

} // namespace
} // namespace tazu::test
