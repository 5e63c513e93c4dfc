/*
 * Drives the appearance section with simulated mouse and key events and checks what its controls
 * write to the preferences, the live appearance and the recording effects. Each test that uses the
 * section sets any starting state it needs, calls build() to lay the section out, and then acts on
 * the widgets it exposes. Results are read from two sides: the JSON text kept in the preferences,
 * through stored(), and the state the widgets show. The section pointer stays null until build()
 * has run, so nothing may touch a control before that.
 */
#include "appearance_world.h"

#include "app/look/chat_fonts.h"
#include "app/prefs.h"
#include "app/state/tazu_client.h"
#include "app/ui/appearance/view/appearance_section.h"
#include "app/ui/appearance/view/font_strip.h"
#include "app/ui/appearance/view/icon_choice.h"
#include "app/ui/appearance/view/theme_cards.h"
#include "app/ui/appearance/view/ui_scale.h"
#include "app/ui/kit/drop_down.h"
#include "app/ui/kit/list_row.h"
#include "app/ui/kit/menu.h"
#include "app/ui/kit/pressable.h"
#include "app/ui/kit/segmented_button.h"
#include "app/ui/kit/slider.h"
#include "app/ui/kit/switch_row.h"
#include "app/ui/widgets/section_row.h"
#include "protocol/j.h"
#include "ui/support/hold_press.h"

#include <QSignalSpy>

namespace tazu::test {
namespace {

// Adds to the offline appearance world a font reader that finds nothing and the section under
// test. Tests reach preferences, appearance, effects and page stack through the base class, so a
// control's effect can be checked without going back through the widget that caused it.
class AppearanceSectionTest : public AppearanceWorld {
protected:
    // Font files read, by path; none found.
    QStringList reads;
    // The reader notes a path before it reports the file as absent, so a failed request is counted
    // too. It writes through the captured fixture, which is why `reads` is declared ahead of it.
    ChatFonts fonts{[this](const QString &path) -> std::optional<QByteArray> {
        reads << path;
        return std::nullopt;
    }};

    // Null until build() runs. The window is handed in as its parent, so a test that builds a
    // second time deletes the old section first.
    AppearanceSection *section = nullptr;

    // The window takes the full width, but the section is capped at 720: the default 820 gives a
    // section 720 wide, while 700 gives 700. Its height is its own size hint, not the window's
    // 900, so controls far down the page still get room to be clicked. Pending events are run last
    // so that the layout has settled before a test asks for rectangles.
    void build(int width = 820) {
        window.resize(width, 900);
        section = new AppearanceSection(providers(), controller, fonts, new QWidget, &window);
        section->resize(std::min(width, 720), section->sizeHint().height());
        section->show();
        QCoreApplication::processEvents();
    }

    Prefs &prefs() { return client().prefs(); }

    // The stored appearance's value of `key`, as JSON text; "-" when absent.
    std::string stored(const char *key) {
        // Two cases give "-": no appearance has been stored yet, or the stored one lacks the key.
        // A test can therefore tell a control that wrote nothing from one that wrote a false or
        // zero value.
        const std::optional<QString> text = prefs().appearance();
        if (!text) {
            return "-";
        }
        const Json json = Json::parse(text->toStdString());
        // The value is dumped as JSON, not unwrapped: strings keep their quotes and a fractional
        // type keeps its decimal, so callers compare with "\"compact\"" or "16.0".
        return json.contains(key) ? json[key].dump() : "-";
    }

    // The segments are parts of one widget, not widgets of their own, so the click is aimed at the
    // middle of the segment's rectangle in that widget's coordinates.
    static void clickSegment(SegmentedButton &segments, int index) {
        QTest::mouseClick(&segments, Qt::LeftButton, {}, segments.segmentRect(index).center());
    }

    // The spy is attached before the press begins, so the signal can't slip by unnoticed. The hold
    // goes on until the signal has come, which spares the test from knowing how long a long press
    // takes.
    static void longPress(Pressable &row) {
        QSignalSpy held(&row, &Pressable::longPressed);
        EXPECT_TRUE(holdUntil(row, QPoint(8, 8), [&] { return !held.isEmpty(); }));
    }
};

// Runs one table of actions on a single section. The width of 700 is below the 820 at which the
// bottom tabs row goes away, so that row can be clicked here.
TEST_F(AppearanceSectionTest, EveryControlStoresItsChangeAtOnce) {
    build(700);
    // `read` runs after `act` and turns whatever was stored into text, so one comparison serves
    // modes, numbers, flags and names alike.
    struct Case {
        const char *what;
        std::function<void()> act;
        std::function<std::string()> read;
        std::string expected;
    };
    // The expected values follow from the defaults and one step: text size 15.5 moves right to
    // 16.0, radius 16 moves left to 15.0, scale 1.0 moves right to 1.05. A changed default or step
    // must be carried over here.
    const QList<Case> cases{
        {"mode", [&] { clickSegment(section->modeChoice(), 2); }, [&] { return prefs().themeMode().toStdString(); },
         "dark"},
        {"text size", [&] { QTest::keyClick(&section->textSizeSlider(), Qt::Key_Right); },
         [&] { return stored("text"); }, "16.0"},
        {"radius", [&] { QTest::keyClick(&section->radiusSlider(), Qt::Key_Left); }, [&] { return stored("radius"); },
         "15.0"},
        {"density", [&] { clickSegment(section->densityChoice(), 0); }, [&] { return stored("density"); },
         "\"compact\""},
        {"layout", [&] { clickSegment(section->layoutChoice(), 1); }, [&] { return stored("layout"); }, "\"lines\""},
        {"font", [&] { QTest::mouseClick(section->fontStrip().tiles()[2], Qt::LeftButton); },
         [&] { return stored("font"); }, "\"inter\""},
        {"clock", [&] { clickSegment(section->clockChoice(), 1); }, [&] { return stored("clock"); }, "12"},
        {"seconds", [&] { QTest::mouseClick(&section->secondsRow(), Qt::LeftButton); },
         [&] { return stored("seconds"); }, "true"},
        {"group avatars", [&] { QTest::mouseClick(&section->groupAvatarsRow(), Qt::LeftButton); },
         [&] { return stored("avatars"); }, "false"},
        {"animations", [&] { QTest::mouseClick(&section->animationsRow(), Qt::LeftButton); },
         [&] { return stored("anim"); }, "false"},
        {"bottom tabs", [&] { QTest::mouseClick(&section->bottomTabsRow(), Qt::LeftButton); },
         [&] { return stored("tabs"); }, "true"},
        {"less motion", [&] { QTest::mouseClick(&section->reduceMotionRow(), Qt::LeftButton); },
         [&] { return stored("calm"); }, "true"},
        {"glass", [&] { QTest::mouseClick(&section->glassPanelsRow(), Qt::LeftButton); },
         [&] { return stored("glass"); }, "true"},
        {"swipe left", [&] { QTest::keyClick(&section->swipeLeftList(), Qt::Key_Down); },
         [&] { return stored("swipeLeft"); }, "\"read\""},
        {"swipe right", [&] { QTest::keyClick(&section->swipeRightList(), Qt::Key_Down); },
         [&] { return stored("swipeRight"); }, "\"mute\""},
        {"app icon", [&] { QTest::mouseClick(section->iconChoices()[2], Qt::LeftButton); },
         [&] { return stored("icon"); }, "\"mint\""},
        {"avatar shape", [&] { clickSegment(section->avatarChoice(), 1); },
         [&] { return stored("avatarShape") == "-" ? "-" : "set"; }, "set"},
        {"scale", [&] { QTest::keyClick(&section->scaleSlider(), Qt::Key_Right); },
         [&] { return QString::number(prefs().uiScale()).toStdString(); }, "1.05"},
        {"list width",
         [&] {
             // In a window this narrow the list width row shows only while a width is stored, so
             // one is stored first to make the reset button reachable. The click must then clear
             // it.
             appearance().setListWidth(300);
             QTest::mouseClick(&section->listWidthReset(), Qt::LeftButton);
         },
         [&] { return prefs().listWidth() ? "stored" : "none"; }, "none"},
    };
    // The section isn't rebuilt between rows, so changes pile up; a new row must not rely on the
    // default of a control that an earlier row has altered.
    for (const Case &c : cases) {
        c.act();
        EXPECT_EQ(c.read(), c.expected) << c.what;
    }
}

// The three starting values, 20, 4 and 1.3, all differ from the usual ones, so the final checks
// can't pass unless each long press really changed something.
TEST_F(AppearanceSectionTest, LongPressesRestoreTheUsualValues) {
    build();
    appearance().setTextSize(20);
    appearance().setBubbleRadius(4);
    appearance().setUiScale(1.3);
    longPress(section->textSizeRow());
    longPress(section->radiusRow());
    longPress(section->scaleRow());
    EXPECT_EQ(appearance().chatStyle().textSize, 15.5);
    EXPECT_EQ(appearance().chatStyle().radius, 16);
    EXPECT_EQ(appearance().uiScale(), 1.0);
}

// The border lies between 819 and 820. Below it the bottom tabs row shows; from 820 on the list
// width row takes its place. A stored width adds the list width row below the border as well, and
// the reset button goes with a stored width at either size.
TEST_F(AppearanceSectionTest, TheRowsFollowTheWindowsWidth) {
    struct Case {
        int width;
        bool storedWidth;
        bool tabs;
        bool listRow;
        bool reset;
    };
    build();
    for (const Case &c : QList<Case>{{819, false, true, false, false},
                                     {819, true, true, true, true},
                                     {820, false, false, true, false},
                                     {820, true, false, true, true}}) {
        // The trace names only the width, which two rows share; the stored width has to be told
        // from the order of failures.
        SCOPED_TRACE(c.width);
        // The section is shared by the four rows, so a row without a stored width has to clear the
        // one left by the row before it.
        appearance().setListWidth(c.storedWidth ? std::optional<double>(320) : std::nullopt);
        // Only the window is resized, not the section, so the rows have to react to the window's
        // width. The events are run so that the resize is handled before the checks.
        window.resize(c.width, 900);
        QCoreApplication::processEvents();
        // isHidden() tells whether the row itself was hidden, whatever the state of its parents,
        // while isVisible() would also depend on the window being shown.
        EXPECT_EQ(!section->bottomTabsRow().isHidden(), c.tabs);
        EXPECT_EQ(!section->listWidthRow().isHidden(), c.listRow);
        EXPECT_EQ(!section->listWidthReset().isHidden(), c.reset);
    }
}

// The stored wish to use the system accent is not enough: while the effects report no colour, the
// row is unchecked and disabled even though the setting is on.
TEST_F(AppearanceSectionTest, TheAccentSwitchNeedsAKnownDesktopAccent) {
    appearance().setUseSystemAccent(true);
    build();
    EXPECT_FALSE(section->accentRow().isChecked());
    EXPECT_FALSE(section->accentRow().isEnabled());
    EXPECT_EQ(section->accentRow().subtitle(), QStringLiteral("Эта система своего цвета не сообщает"));
    // Switched off again so that the click further down turns the setting on; from the earlier
    // state it would have turned it off.
    appearance().setUseSystemAccent(false);
    effects->accent = 0xFF00AA55;
    // The new colour in the effects goes unseen until it is read again. Waiting for the refresh to
    // finish lets the next line check the row at once.
    runSync(appearance().refreshSystemAccent());
    EXPECT_TRUE(section->accentRow().isEnabled());
    EXPECT_EQ(section->accentRow().subtitle(), QStringLiteral("Акцент — цветом системы, в любой теме"));
    QTest::mouseClick(&section->accentRow(), Qt::LeftButton);
    EXPECT_TRUE(appearance().useSystemAccent());
    EXPECT_TRUE(section->accentRow().isChecked());
    EXPECT_EQ(stored("sysAccent"), "true");
}

TEST_F(AppearanceSectionTest, MessagesAsTheyWereShowsOnlyAfterAChangeAndRestoresEveryField) {
    build();
    EXPECT_TRUE(section->styleResetButton().isHidden());
    EXPECT_EQ(section->textSizeSlider().text(), QStringLiteral("15,5"));
    EXPECT_EQ(section->radiusSlider().text(), QStringLiteral("16"));
    // Density, clock, animations and text size are altered together, so a reset that forgot one of
    // these fields would fail the comparison below.
    clickSegment(section->densityChoice(), 2);
    clickSegment(section->clockChoice(), 1);
    QTest::mouseClick(&section->animationsRow(), Qt::LeftButton);
    QTest::keyClick(&section->textSizeSlider(), Qt::Key_End);
    EXPECT_FALSE(section->styleResetButton().isHidden());
    QTest::mouseClick(&section->styleResetButton(), Qt::LeftButton);
    // The whole style is compared with a default one, not just the four fields changed above. The
    // widgets are checked separately afterwards, since they must move back along with the stored
    // style.
    EXPECT_EQ(appearance().chatStyle(), ChatStyle{});
    EXPECT_TRUE(section->styleResetButton().isHidden());
    EXPECT_EQ(section->densityChoice().selected(), 1);
    EXPECT_EQ(section->textSizeSlider().value(), 15.5);
}

TEST_F(AppearanceSectionTest, TheScaleReadsAsAPercentAndOffersTheWayBack) {
    struct Case {
        double scale;
        QString text;
        bool button;
    };
    // Scales that round to 100 offer no way back: 1.004 and 0.996 both read "100%" with the button
    // hidden. The row 1.15 also guards the rounding, because 1.15 times 100 in doubles falls just
    // short of 115 and cutting off the fraction would give 114.
    for (const Case &c : QList<Case>{{1.0, QStringLiteral("100%"), false},
                                     {1.004, QStringLiteral("100%"), false},
                                     {0.996, QStringLiteral("100%"), false},
                                     {1.05, QStringLiteral("105%"), true},
                                     {1.15, QStringLiteral("115%"), true}}) {
        // As stored by an earlier version or by hand: not rounded.
        prefs().setUiScale(c.scale);
        // Each scale gets a fresh section. On the first pass the pointer is null, and deleting
        // null does nothing.
        delete section;
        build();
        EXPECT_EQ(section->scaleSlider().text(), c.text) << c.scale;
        EXPECT_EQ(!section->scaleResetButton().isHidden(), c.button) << c.scale;
    }
    // Relies on the last row of the table, 1.15, having left a section whose reset button is
    // showing; a row near 1.0 added at the end would break this click.
    QTest::mouseClick(&section->scaleResetButton(), Qt::LeftButton);
    EXPECT_EQ(appearance().uiScale(), 1.0);
    EXPECT_TRUE(section->scaleResetButton().isHidden());
}

TEST_F(AppearanceSectionTest, SliderValuesReadWithACommaOrWhole) {
    struct Case {
        double value;
        QString text;
    };
    // A half is written with a decimal comma and a whole value without any decimals, so 15.5 gives
    // "15,5" and 16 gives "16", not "16,0".
    for (const Case &c : QList<Case>{{15.5, QStringLiteral("15,5")},
                                     {16, QStringLiteral("16")},
                                     {12, QStringLiteral("12")},
                                     {0, QStringLiteral("0")},
                                     {23.5, QStringLiteral("23,5")}}) {
        EXPECT_EQ(AppearanceSection::num(c.value), c.text);
    }
}

// Walks one section through the ways a card can be used, in an order that matters: each step
// starts from the choice the previous one left. The mode is fixed to light first, so the later
// switch to dark can be seen.
TEST_F(AppearanceSectionTest, ThemeCardsChooseOrOpenTheEditor) {
    const ThemeSpec mine = storeTheme(QStringLiteral("Сумерки"), true);
    client().setThemeMode(ThemeMode::light);
    build();
    // Looks the card up by theme id at each use, so that no card pointer is kept across a change
    // of the appearance. Gives null when no card has the id.
    const auto card = [&](const QString &id) -> ThemeCard * {
        for (ThemeCard *c : section->themeCards()) {
            if (c->spec().id == id) {
                return c;
            }
        }
        return nullptr;
    };
    ASSERT_EQ(section->themeCards().size(), appearance().all().size());
    // Two cards are selected at the same time, because the light and the dark theme are chosen
    // separately and both choices are marked whatever the mode.
    EXPECT_TRUE(card(QStringLiteral("day"))->selected());
    EXPECT_TRUE(card(QStringLiteral("night"))->selected());
    EXPECT_FALSE(card(mine.id)->selected());
    for (ThemeCard *c : section->themeCards()) {
        EXPECT_EQ(c->editBadge() != nullptr, !c->spec().builtIn) << c->spec().name.toStdString();
    }

    // A chosen built-in theme is chosen again: no editor.
    QTest::mouseClick(card(QStringLiteral("day")), Qt::LeftButton);
    EXPECT_FALSE(controller.canPop());
    // A long press on a built-in theme does nothing, not even choose it.
    const ThemeSpec other = appearance().all()[1];
    // The theme must be built in, light and not the chosen one; otherwise a long press that
    // wrongly chose it would leave dayId() unchanged and go unnoticed.
    ASSERT_TRUE(other.builtIn && !other.dark && other.id != QStringLiteral("day"));
    longPress(*card(other.id));
    EXPECT_FALSE(controller.canPop());
    EXPECT_EQ(appearance().dayId(), QStringLiteral("day"));
    // A theme not chosen is chosen, and the fixed mode follows its kind.
    QTest::mouseClick(card(mine.id), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(appearance().nightId(), mine.id);
    EXPECT_EQ(client().themeMode(), ThemeMode::dark);
    ASSERT_TRUE(card(mine.id));
    EXPECT_TRUE(card(mine.id)->selected());
    // A chosen user theme opens the editor, as its badge and a long press do.
    QTest::mouseClick(card(mine.id), Qt::LeftButton);
    EXPECT_EQ(controller.top(), std::optional<HomePage>(ThemeEditorPage{.themeId = mine.id}));
    // The page is popped after each check, so that the next way of opening the editor can't pass
    // on the page left by the last one.
    controller.pop();
    QTest::mouseClick(card(mine.id)->editBadge(), Qt::LeftButton);
    EXPECT_EQ(controller.top(), std::optional<HomePage>(ThemeEditorPage{.themeId = mine.id}));
    controller.pop();
    longPress(*card(mine.id));
    EXPECT_EQ(controller.top(), std::optional<HomePage>(ThemeEditorPage{.themeId = mine.id}));
    controller.pop();

    // The new-theme card copies the theme in use.
    QTest::mouseClick(&section->newThemeCard(), Qt::LeftButton);
    EXPECT_EQ(controller.top(), std::optional<HomePage>(ThemeEditorPage{.themeId = std::nullopt,
                                                                        .baseId = appearance().current(false).id}));
}

TEST_F(AppearanceSectionTest, TheFontStripAsksForEachFontsFirstWeightOnce) {
    build();
    QStringList expected;
    for (const ChatFont font : ChatFonts::available()) {
        const ChatFontInfo info = ChatFonts::info(font);
        // Fonts without weight files have nothing to load, so no request is expected for them.
        if (!info.weights.isEmpty()) {
            expected << ChatFonts::filePath(font, info.weights.first());
        }
    }
    ASSERT_FALSE(expected.isEmpty());
    // Comparing whole lists checks order and repeats too: a font asked for twice, or any weight
    // beyond the first, would fail. As no file is ever found here, this also shows that building
    // the strip doesn't retry a failure.
    EXPECT_EQ(reads, expected);
    EXPECT_EQ(section->fontStrip().tiles().size(), ChatFonts::available().size());
    // The face the choice asks for is loaded through the effects.
    QTest::mouseClick(section->fontStrip().tiles()[3], Qt::LeftButton);
    // Tiles follow the order of available(), so tile 3 stands for entry 3. The last request is the
    // one checked, and value() gives a default instead of failing when the list is empty.
    EXPECT_EQ(effects->fonts.value(effects->fonts.size() - 1), ChatFonts::available()[3]);
}

TEST_F(AppearanceSectionTest, AnAppIconTapStoresTheStyleAndAppliesIt) {
    build();
    ASSERT_EQ(section->iconChoices().size(), 6);
    const QStringList labels{QStringLiteral("Ночь"),  QStringLiteral("День"),   QStringLiteral("Мята"),
                             QStringLiteral("Закат"), QStringLiteral("Графит"), QStringLiteral("Фиалка")};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(section->iconChoices()[i]->toolTip(), labels[i]);
    }
    EXPECT_TRUE(section->iconChoices()[0]->isOn());
    QTest::mouseClick(section->iconChoices()[4], Qt::LeftButton);
    EXPECT_EQ(appearance().appIcon(), AppIconStyle::graphite);
    // The list holds exactly one entry, so the style must be applied once for the one tap and not
    // at all while the section is built.
    EXPECT_EQ(effects->icons, QList<AppIconStyle>{AppIconStyle::graphite});
    EXPECT_TRUE(section->iconChoices()[4]->isOn());
    EXPECT_FALSE(section->iconChoices()[0]->isOn());
}

TEST_F(AppearanceSectionTest, TheScaleSliderChangesTheWindowsLogicalSize) {
    UiScale scale;
    // The test joins appearance and scale itself. Passing `scale` as the context object ends the
    // connection when it is destroyed at the end of the test.
    QObject::connect(&appearance(), &Appearance::changed, &scale, [&] { scale.setScale(appearance().uiScale()); });
    build();
    const QSize before = window.size();
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(&section->scaleSlider(), Qt::Key_Right);
    }
    // Five steps of 0.05 take the scale from 1.0 to 1.25; the comparison allows for the small
    // errors that adding such steps brings.
    EXPECT_DOUBLE_EQ(appearance().uiScale(), 1.25);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.width() < before.width(); }, kWaitMs));
    // An 820 wide window should come to 820 / 1.25 = 656, with two units of slack. The wait above
    // is there because the new size may arrive only after some events.
    EXPECT_NEAR(window.width(), before.width() / 1.25, 2);
    scale.setScale(1);
}

} // namespace
} // namespace tazu::test
