// The text of a message: hidden parts, mentions and links found as the
// parsers say, what the pointer shows and does over each, the reveal, the
// selection, the trailing box and the dust loop.

#include "message_text_world.h"

#include "fixtures/url_catcher.h"

#include "app/ui/widgets/bubble/spoiler_noise.h"
#include "app/ui/widgets/haptics.h"
#include "ui/support/screen_checks.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>
#include <QVariantAnimation>

namespace tazu::test {
namespace {

// Flattens a region list into one string, so that a whole list is compared and printed in a single
// check. Each entry gives kind, start+length in the shown text, the target if there is one, and
// "inert" when a tap does nothing, as in "mention 3+8 bobby_2 inert". An empty list gives an empty
// string.
QString describe(const QList<MessageText::Region> &regions) {
    // The enum value is the index, so the names must stay in the order of RegionKind's values, and
    // a new kind needs a name here too.
    static const char *const kinds[] = {"mention", "link", "spoiler"};
    QStringList out;
    for (const MessageText::Region &r : regions) {
        out.append(QStringLiteral("%1 %2+%3%4%5")
                       .arg(QLatin1String(kinds[static_cast<int>(r.kind)]))
                       .arg(r.start)
                       .arg(r.length)
                       .arg(r.target.isEmpty() ? QString() : u' ' + r.target)
                       .arg(r.tappable ? QString() : QStringLiteral(" inert")));
    }
    return out.join(u"; ");
}

// Sends the event synchronously, so its effects can be checked on the next line. The last argument
// is the set of buttons held after the event, which is why a release has to pass Qt::NoButton.
void mouse(QWidget &widget, QEvent::Type type, QPointF at, Qt::MouseButtons buttons = Qt::LeftButton) {
    QMouseEvent event(type, at, widget.mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

void click(QWidget &widget, QPointF at) {
    mouse(widget, QEvent::MouseButtonPress, at);
    mouse(widget, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

class MessageTextTest : public MessageTextWorld {
protected:
    MessageTextTest() {
        // The sink captures this fixture and outlives the constructor, so the destructor has to
        // clear it. Only light haptics are counted.
        Haptics::setSink([this](HapticKind kind) { lights += kind == HapticKind::light ? 1 : 0; });
        // From here web links end up in the catcher instead of the desktop's browser. The handler
        // holds a pointer to a member, so it is unset in the destructor body, which runs before
        // the members are destroyed.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
    }
    ~MessageTextTest() override {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        Haptics::setSink({});
    }

    // The middle of the first line, one point per pixel across the view.
    static QList<QPointF> acrossFirstLine(const MessageTextView &view) {
        QList<QPointF> points;
        for (int x = 0; x < view.width(); ++x) {
            // Half a pixel is added to hit pixel centres: a view 3 pixels wide gives 0.5, 1.5 and
            // 2.5. The fixed y of 6 relies on the first line being taller than that.
            points.append(QPointF(x + 0.5, 6));
        }
        return points;
    }

    int lights = 0;
    UrlCatcher catcher;
};

// One row: the source text, what is shown once the spoiler marks are gone, and the regions in the
// form describe() writes. Positions count in the shown text: in "a ||b|| c" the b is at 4 in the
// source but at 2 in "a b c", hence "spoiler 2+1".
struct Case {
    const char *text;
    const char *shown;
    const char *regions;
};

TEST_F(MessageTextTest, RegionsCursorsAndClicksOfTheExampleTexts) {
    // Marks with nothing between them, or without a closing pair, stay as typed. A mention must
    // not directly follow a letter of the shown text, even one from a spoiler: "||x||@alice_1" has
    // none, while the space in "||x ||@alice_1" allows it. In the bracketed link the inner pair
    // belongs to the address, and the outer bracket and full stop do not.
    const Case cases[] = {
        {"a ||b|| c", "a b c", "spoiler 2+1"},
        {"||||", "||||", ""},
        {"a ||b", "a ||b", ""},
        {"@alice_1 hi", "@alice_1 hi", "mention 0+8 alice_1"},
        {"hi @Alice_1", "hi @Alice_1", "mention 3+8 alice_1"},
        {"x@alice_1", "x@alice_1", ""},
        {"@al", "@al", ""},
        {"@a__bcd", "@a__bcd", ""},
        {"hi @bobby_2", "hi @bobby_2", "mention 3+8 bobby_2 inert"},
        {"||x||@alice_1", "x@alice_1", "spoiler 0+1"},
        {"||x ||@alice_1", "x @alice_1", "spoiler 0+2; mention 2+8 alice_1"},
        {"(see https://a/b_(d)).", "(see https://a/b_(d)).", "link 5+15 https://a/b_(d)"},
        {"xhttps://a/b", "xhttps://a/b", ""},
        {"ftp://a/b", "ftp://a/b", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        auto view = show(QString::fromUtf8(c.text));
        MessageText &text = view->text();
        EXPECT_EQ(text.shownText(), QString::fromUtf8(c.shown));
        EXPECT_EQ(describe(text.regions()), QString::fromUtf8(c.regions));

        // The pointer shows a hand exactly over what reacts to a click.
        QList<MessageText::Region> hit;
        for (const QPointF &at : acrossFirstLine(*view)) {
            const std::optional<MessageText::Region> region = text.regionAt(at);
            EXPECT_EQ(text.cursorAt(at) == Qt::PointingHandCursor, region && region->tappable) << at.x();
            // Neighbouring points in the same region share its start, so each region is collected
            // once, in the order the sweep meets it.
            if (region && (hit.isEmpty() || hit.last().start != region->start)) {
                hit.append(*region);
            }
        }
        // Fails if a region cannot be reached by the pointer, or if the sweep meets regions in
        // another order or finds an extra one.
        EXPECT_EQ(describe(hit), describe(text.regions()));

        // A copy taken before the clicks, because opening a spoiler removes it from the text's own
        // list while this loop still runs.
        const QList<MessageText::Region> regions = text.regions();
        for (const MessageText::Region &region : regions) {
            // URLs and mention taps are cleared so that each click is judged alone; the haptic
            // count keeps running and is compared with its value before the click.
            catcher.urls.clear();
            mentionTaps.clear();
            const int lightsBefore = lights;
            QPointF at;
            // The point is looked up afresh for each region, since an earlier click in the same
            // row may have opened a spoiler.
            for (const QPointF &p : acrossFirstLine(*view)) {
                const auto r = text.regionAt(p);
                if (r && r->start == region.start) {
                    at = p;
                    break;
                }
            }
            click(*view, at);
            switch (region.kind) {
            case MessageText::RegionKind::link:
                ASSERT_EQ(catcher.urls.size(), 1);
                EXPECT_EQ(catcher.urls.front().toString(), region.target);
                break;
            case MessageText::RegionKind::mention:
                if (region.tappable) {
                    ASSERT_EQ(mentionTaps.size(), 1);
                    EXPECT_EQ(mentionTaps.front().first, region.target);
                    // The callback reports a global position in whole pixels, so the clicked point
                    // is rounded before it is mapped.
                    EXPECT_EQ(mentionTaps.front().second, view->mapToGlobal(at.toPoint()));
                } else {
                    EXPECT_TRUE(mentionTaps.isEmpty());
                }
                break;
            case MessageText::RegionKind::spoiler:
                EXPECT_TRUE(text.revealed());
                EXPECT_EQ(lights, lightsBefore + 1);
                break;
            }
            EXPECT_TRUE(catcher.urls.isEmpty() || region.kind == MessageText::RegionKind::link);
        }
    }
    // The list is cleared per region, not per row. The rows after the link have no regions, so its
    // one URL is still here; a row with a region added after it would empty the list and fail this
    // check.
    EXPECT_EQ(catcher.urls.size(), 1) << "the one link of the table, clicked once";
}

TEST_F(MessageTextTest, OnlyValidWebLinksAreOpened) {
    // The scheme is matched without regard to case. A space in the host and an unclosed IPv6
    // bracket make a URL invalid, and a script URL is not a web link.
    const struct {
        const char *url;
        bool opened;
    } cases[] = {
        {"https://a/b_(d)", true}, {"HTTP://A/b", true},          {"ftp://a/b", false},
        {"https://a b", false},    {"javascript:alert(1)", false}, {"https://[::1", false},
    };
    for (const auto &c : cases) {
        catcher.urls.clear();
        // Called directly, without a view or the link parser, so openLink itself has to turn these
        // down.
        MessageText::openLink(QString::fromUtf8(c.url));
        EXPECT_EQ(catcher.urls.size(), c.opened ? 1 : 0) << c.url;
    }
}

TEST_F(MessageTextTest, OneClickRevealsEverySpoilerOnceUntilTheTextChanges) {
    const QString text = QStringLiteral("one ||two|| three ||four @alice_1||");
    auto view = show(text);
    MessageText &body = view->text();
    // One rectangle per spoiler, as both fit on the single line.
    ASSERT_EQ(body.hiddenRects().size(), 2);
    EXPECT_EQ(body.accessibleText(),
              QStringLiteral("one Скрытый текст, нажмите, чтобы открыть three Скрытый текст, нажмите, чтобы открыть"));
    // The mention inside the second spoiler is not listed while hidden. That spoiler covers "four
    // @alice_1", 4 + 1 + 8 = 13 characters from position 14.
    EXPECT_EQ(describe(body.regions()), QStringLiteral("spoiler 4+3; spoiler 14+13"));

    // Clicks only the last spoiler; both must open, with a single haptic.
    click(*view, body.hiddenRects().last().center());
    EXPECT_EQ(lights, 1);
    EXPECT_TRUE(body.revealed());
    EXPECT_TRUE(body.hiddenRects().isEmpty());
    EXPECT_EQ(view->accessibleName(), QStringLiteral("one two three four @alice_1"));
    // Revealed parts keep their mentions.
    EXPECT_EQ(describe(body.regions()), QStringLiteral("mention 19+8 alice_1"));

    // Setting an equal text keeps the spoilers open; only a different one closes them.
    view->setText(text);
    EXPECT_TRUE(body.revealed());
    view->setText(text + u'!');
    EXPECT_FALSE(body.revealed());
    // The rectangles come from the layout, so the new text is laid out before they are counted.
    body.layout(view->width());
    EXPECT_EQ(body.hiddenRects().size(), 2);
    EXPECT_EQ(lights, 1);
}

TEST_F(MessageTextTest, DragAndDoubleClickSelectThePlainText) {
    auto view = show(QStringLiteral("hello ||secret|| world"));
    // One pixel inside the end of the text, so that the drag ends on the last letter.
    const double right = view->text().size().width() - 1;
    mouse(*view, QEvent::MouseButtonPress, QPointF(0.5, 6));
    mouse(*view, QEvent::MouseMove, QPointF(right / 2, 6));
    mouse(*view, QEvent::MouseMove, QPointF(right, 6));
    mouse(*view, QEvent::MouseButtonRelease, QPointF(right, 6), Qt::NoButton);
    ASSERT_FALSE(selections.isEmpty());
    // Hidden text is not given away.
    EXPECT_EQ(selections.last(), QStringLiteral("hello  world"));
    EXPECT_FALSE(view->text().revealed());

    // Two pixels further in is still within "world", and a double click takes the whole word.
    mouse(*view, QEvent::MouseButtonDblClick, QPointF(right - 2, 6));
    EXPECT_EQ(selections.last(), QStringLiteral("world"));

    click(*view, view->text().hiddenRects().front().center());
    // Opening the spoiler may change the layout, so the text is laid out again and its width read
    // anew below instead of reusing the earlier value.
    view->text().layout(view->width());
    mouse(*view, QEvent::MouseButtonPress, QPointF(0.5, 6));
    mouse(*view, QEvent::MouseMove, QPointF(view->text().size().width() - 1, 6));
    mouse(*view, QEvent::MouseButtonRelease, QPointF(view->text().size().width() - 1, 6), Qt::NoButton);
    EXPECT_EQ(selections.last(), QStringLiteral("hello secret world"));
}

TEST_F(MessageTextTest, TheTrailingBoxTakesALineOnlyWhenTheLastLineLeavesTooLittleRoom) {
    constexpr int width = 200;
    const QString text = QStringLiteral("first words\nlast");
    MessageText bare({QFont(), Qt::black}, Qt::blue, {}, {});
    bare.setText(text);
    const QSizeF plain = bare.layout(width);
    // The widest line is the first; the last is narrower.
    MessageText lastOnly({QFont(), Qt::black}, Qt::blue, {}, {});
    // Laid out alone, because the size of the two-line text reports its widest line, which is the
    // first.
    lastOnly.setText(QStringLiteral("last"));
    const double last = lastOnly.layout(width).width();
    // The limit is exact. If the last line is 30 wide, 170 of the 200 remain: a box of 170 fits
    // beside it and adds nothing, while one of 171 moves below and adds its own height of 12.
    for (const auto &[box, extra] : {std::pair{width - last, 0.0}, std::pair{width - last + 1, 12.0}}) {
        SCOPED_TRACE(box);
        MessageText withBox({QFont(), Qt::black}, Qt::blue, QSizeF(box, 12), {});
        withBox.setText(text);
        EXPECT_EQ(withBox.layout(width).height(), plain.height() + extra);
    }
}

TEST_F(MessageTextTest, PeerTextsOfAnyShapeAreLaidOutOnceAndWrapped) {
    // A single word with no place to break, which must still be wrapped to the given width.
    const QString word(100000, u'w');
    QString lone = QStringLiteral("a");
    // A high surrogate without its low half, and below a low one without its high half: neither is
    // a valid character.
    lone += QChar(0xD800);
    lone += QStringLiteral("b");
    lone += QChar(0xDC00);
    const QStringList texts = {
        word,
        lone,
        QStringLiteral("e\u0301\u0301\u0301 \u05E9\u05DC\u05D5\u05DD ||\u0627\u0644\u0633\u0644\u0627\u0645|| @alice_1"),
        QStringLiteral("||").repeated(3001),
        QStringLiteral("@ @alice_1 ").repeated(2000),
        QStringLiteral("http:// https://x ").repeated(2000),
        QStringLiteral("<b>bold</b> <img src=x>"),
    };
    for (const QString &text : texts) {
        SCOPED_TRACE(text.left(40).toStdString());
        MessageText body({QFont(), Qt::black}, Qt::blue, QSizeF(40, 12), {});
        body.setText(text);
        const QSizeF size = body.layout(300);
        // Neither the same width again nor an equal text may cause a second layout, so the count
        // must stay at 1.
        body.layout(300);
        body.setText(text);
        body.layout(300);
        EXPECT_EQ(body.layoutCount(), 1);
        EXPECT_LE(size.width(), 300);
        QImage image(300, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // Nothing is compared here; painting only has to get through each text, with a clip of 40
        // pixels that long ones exceed.
        body.paint(painter, QPointF(0, 0), QRectF(0, 0, 300, 40), 0.5);
    }
}

// Renders with motion off.
class MessageTextRender : public MessageTextTest {
protected:
    static constexpr int kWidth = 200;
    // Opaque, with three different channel values, so that swapped or mixed channels would show.
    static constexpr QRgb kColour = 0xFFC03020;

    static MessageText::Style style() {
        // A size in pixels does not depend on the screen's resolution, unlike one in points.
        QFont font;
        font.setPixelSize(20);
        return {font, QColor::fromRgba(kColour)};
    }
    // Lays out and paints the text at phase 0 on a transparent image, so renders can be compared
    // pixel by pixel. What the optional callback draws lies under the glyphs.
    static QImage render(MessageText &text, const std::function<void(QPainter &)> &under = {}) {
        QImage image(kWidth, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        if (under) {
            under(painter);
        }
        text.layout(kWidth);
        text.paint(painter, QPointF(0, 0), QRectF(), 0);
        return image;
    }
    // toAlignedRect rounds outwards, so pixels the rectangle covers only in part are included.
    static QImage crop(const QImage &image, const QRectF &rect) { return image.copy(rect.toAlignedRect()); }
    static bool anyOpaque(const QImage &image, int alpha) {
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(image.pixel(x, y)) > alpha) {
                    return true;
                }
            }
        }
        return false;
    }
};

TEST_F(MessageTextRender, HiddenGlyphsAreCoveredByDustInTheTextColour) {
    MessageText plain(style(), Qt::blue, {}, {});
    plain.setText(QStringLiteral("a b c"));
    MessageText hidden(style(), Qt::blue, {}, {});
    hidden.setText(QStringLiteral("a ||b|| c"));
    const QImage glyphs = render(plain);
    const QImage veiled = render(hidden);
    ASSERT_EQ(hidden.hiddenRects().size(), 1);
    const QRectF rect = hidden.hiddenRects().front();

    // Where the plain text has the "b", the veiled one has nothing but the dust.
    ASSERT_TRUE(anyOpaque(crop(glyphs, rect), 128));
    QImage dustOnly(kWidth, 40, QImage::Format_ARGB32_Premultiplied);
    dustOnly.fill(Qt::transparent);
    {
        // The painter ends with this scope, before the image is read.
        QPainter painter(&dustOnly);
        // The same rectangle, colour and phase as in render(). The comparison below allows no
        // difference, so even a faint trace of the hidden glyph would fail.
        spoiler_noise::paint(painter, QPointF(0, 0), {rect}, QColor::fromRgba(kColour), 0);
    }
    EXPECT_EQ(differingPixels(crop(veiled, rect), crop(dustOnly, rect)), 0);
    int dust = 0;
    const QImage inside = crop(veiled, rect);
    for (int y = 0; y < inside.height(); ++y) {
        for (int x = 0; x < inside.width(); ++x) {
            // The image stores premultiplied colour: red 192 at alpha 128 is kept as about 96. It
            // has to be divided out before comparing with the text colour, and at low alpha
            // rounding makes the result too coarse, hence the threshold.
            const QRgb pixel = qUnpremultiply(inside.pixel(x, y));
            if (qAlpha(pixel) > 96) {
                ++dust;
                EXPECT_LE(std::abs(qRed(pixel) - qRed(kColour)), kRasterShade);
                EXPECT_LE(std::abs(qGreen(pixel) - qGreen(kColour)), kRasterShade);
                EXPECT_LE(std::abs(qBlue(pixel) - qBlue(kColour)), kRasterShade);
            }
        }
    }
    // Without this the colour checks above would also pass if no dust were drawn at all.
    EXPECT_GT(dust, 0);
    // Outside the hidden part both draw the same.
    QImage left = veiled.copy(0, 0, qFloor(rect.left()), 40);
    // Rounding down keeps out the pixel column the hidden part shares with its neighbour; a few
    // differing pixels are allowed.
    EXPECT_LT(differingPixels(left, glyphs.copy(0, 0, qFloor(rect.left()), 40)), 8);

    // Revealed: the glyphs on the text colour at 7 %.
    MessageText::Callbacks none;
    // Press and release go straight to the text, as there is no widget here.
    hidden.press(rect.center(), {});
    hidden.release(rect.center());
    ASSERT_TRUE(hidden.revealed());
    const QImage shown = render(hidden);
    QColor shade = QColor::fromRgba(kColour);
    shade.setAlphaF(0.07F);
    // The expected picture is the plain text with the shade filled in beneath its glyphs.
    const QImage expected = render(plain, [&](QPainter &painter) { painter.fillRect(rect, shade); });
    // The outermost pixels are left out, since a fractional rectangle covers them only in part.
    const QRect inner = rect.toAlignedRect().adjusted(1, 1, -1, -1);
    // Up to a twentieth may differ: for an area of 10 by 20 pixels, fewer than 10.
    EXPECT_LT(differingPixels(shown.copy(inner), expected.copy(inner)), inner.width() * inner.height() / 20);
    // The shade alone has an alpha of about 18, so only a drawn glyph can pass 128.
    EXPECT_TRUE(anyOpaque(shown.copy(inner), 128));
}

TEST_F(MessageTextRender, TheDustTileIsFixed) {
    const QImage &tile = spoiler_noise::tile();
    ASSERT_EQ(tile.size(), QSize(40, 40));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Hashes the raw bytes, so a change of pixel format alters the result as much as a changed
    // pixel does. Only the first 16 hex digits are compared.
    hash.addData(QByteArrayView(reinterpret_cast<const char *>(tile.constBits()), tile.sizeInBytes()));
    EXPECT_EQ(hash.result().toHex().left(16), QByteArray("dc96f8c71c38383f"));
}

TEST_F(MessageTextTest, TheDustMovesOnlyWhileSomethingHiddenIsPaintedWithMotionOn) {
    Animation::setReducedMotion(false);
    // Jumps the view's animation to 1000 ms instead of waiting, lets pending repaints run and
    // returns the view's total frame count. The animation is found as a child of the view.
    const auto step = [](MessageTextView &view) {
        auto *animation = view.findChild<QVariantAnimation *>();
        animation->setCurrentTime(1000);
        QApplication::processEvents();
        return view.frames();
    };

    auto hidden = show(QStringLiteral("a ||b|| c"));
    EXPECT_TRUE(hidden->noise().isRunning());
    EXPECT_GT(step(*hidden), 0);
    // A quarter after 1000 ms, which fits a steady loop of 4000 ms.
    EXPECT_DOUBLE_EQ(hidden->phase(), 0.25);

    auto plain = show(QStringLiteral("a b c"));
    EXPECT_FALSE(plain->noise().isRunning());
    EXPECT_EQ(step(*plain), 0);

    click(*hidden, hidden->text().hiddenRects().front().center());
    EXPECT_FALSE(hidden->noise().isRunning());
    // The count is a running total, so a stopped view is checked against its value before the
    // step, not against zero.
    const int frames = hidden->frames();
    EXPECT_EQ(step(*hidden), frames);

    // The chat style has its own switch, which stops the dust even though reduced motion is off.
    ChatStyle still = appearance.chatStyle();
    still.animations = false;
    appearance.setChatStyle(still);
    auto calm = show(QStringLiteral("a ||b|| c"));
    EXPECT_FALSE(calm->noise().isRunning());
    EXPECT_EQ(step(*calm), 0);
    EXPECT_EQ(calm->phase(), 0);

    still.animations = true;
    appearance.setChatStyle(still);
    // Turning the switch back on must restart a view that is already shown, once its pending
    // events have run.
    QApplication::processEvents();
    EXPECT_TRUE(calm->noise().isRunning());
    // Reduced motion stops the dust at once: no events are processed before the check.
    Animation::setReducedMotion(true);
    EXPECT_FALSE(calm->noise().isRunning());
    const int calmFrames = calm->frames();
    EXPECT_EQ(step(*calm), calmFrames);
}

} // namespace
} // namespace tazu::test
