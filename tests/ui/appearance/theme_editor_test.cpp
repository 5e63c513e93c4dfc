/*
 * Drives the theme editor through its own controls and checks the draft it holds, the themes that
 * end up stored and the picture files on disk. open() puts the page on the controller's stack and
 * builds the view over it; edits change the view's draft, and only saving brings it into the
 * appearance. Saving, deleting and going back all pop the page, so the tests watch canPop() to
 * learn that the editor is done. The view itself outlives its page until the test or the window
 * deletes it, and leftover pictures are checked after that.
 */
#include "appearance_world.h"
#include "ui/support/screen_checks.h"

#include "app/look/app_theme.h"
#include "app/look/wallpaper_presets.h"
#include "app/state/tazu_client.h"
#include "app/ui/appearance/view/color_choices.h"
#include "app/ui/appearance/view/theme_draft.h"
#include "app/ui/appearance/view/theme_editor_view.h"
#include "app/ui/kit/app_bar.h"
#include "app/ui/kit/icon_button.h"
#include "app/ui/kit/segmented_button.h"
#include "app/ui/kit/slider.h"
#include "app/ui/kit/text_field.h"

#include <QLineEdit>

namespace tazu::test {
namespace {

class ThemeEditorTest : public AppearanceWorld {
protected:
    // The editor as the home shell opens it: on top of the stack.
    ThemeEditorView *open(std::optional<QString> themeId, std::optional<QString> baseId) {
        // The page takes copies of the ids first; they are moved into the view just after, so the
        // two statements can't change places.
        controller.open(ThemeEditorPage{themeId, baseId});
        auto *view =
            new ThemeEditorView(providers(), controller, std::move(themeId), std::move(baseId), picker(), &window);
        view->resize(window.size());
        view->show();
        return view;
    }

    void save(ThemeEditorView &view) {
        QTest::mouseClick(&view.saveButton(), Qt::LeftButton);
        // Saving runs on after the click, and the popped page is the sign that it has ended. It
        // needs the editor to be the only page on the stack.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !controller.canPop(); }, kWaitMs));
    }

    void pickPicture(ThemeEditorView &view, const QString &path) {
        // Queues the path that the picker will hand out in place of a file dialog.
        picks << path;
        QTest::mouseClick(&view.wallpaperControls().pickerTile(), Qt::LeftButton);
        // An empty queue shows that the picker was really asked. Without that check the wait could
        // end before the pick began, while busy() is still false.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !view.wallpaperControls().busy() && picks.isEmpty(); }, kWaitMs));
        // On a second pick this already holds from the first one, so there the wait above is what
        // counts.
        EXPECT_TRUE(QTest::qWaitFor([&] { return view.draft().wallpaper.file.has_value(); }, kWaitMs));
    }
};

// Runs the editor with each mix of theme and base id and checks the name, kind and id of the draft
// it starts from.
TEST_F(ThemeEditorTest, ADraftIsANewCopyUnlessAUserThemeIsEdited) {
    const ThemeSpec mine = storeTheme(QStringLiteral("Сумерки"), true);
    const ThemeSpec day = appearance().day();
    const ThemeSpec night = appearance().night();
    struct Case {
        std::optional<QString> themeId;
        std::optional<QString> baseId;
        QString name;
        bool isNew;
        bool dark;
    };
    // Theme id, base id, then the expected name, newness and darkness. A copy of a built-in theme
    // and a copy of a user's theme are named differently. An unknown id falls back to the chosen
    // day theme, and where both ids are given, the user's theme wins over the base.
    const QList<Case> cases{
        {std::nullopt, day.id, day.name + QStringLiteral(" — моя"), true, false},
        {std::nullopt, night.id, night.name + QStringLiteral(" — моя"), true, true},
        {std::nullopt, mine.id, QStringLiteral("Сумерки (копия)"), true, true},
        // A built-in theme is never edited in place: the chosen day theme is copied.
        {night.id, std::nullopt, day.name + QStringLiteral(" — моя"), true, false},
        {QStringLiteral("my-gone"), std::nullopt, day.name + QStringLiteral(" — моя"), true, false},
        {std::nullopt, QStringLiteral("my-gone"), day.name + QStringLiteral(" — моя"), true, false},
        {mine.id, day.id, QStringLiteral("Сумерки"), false, true},
    };
    for (const Case &c : cases) {
        ThemeEditorView *view = open(c.themeId, c.baseId);
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(view->draft().name, c.name);
        EXPECT_EQ(view->nameField().text(), c.name);
        EXPECT_EQ(view->isNew(), c.isNew);
        EXPECT_EQ(view->draft().dark, c.dark);
        EXPECT_FALSE(view->draft().builtIn);
        EXPECT_EQ(view->bar().title(), c.isNew ? QStringLiteral("Новая тема") : QStringLiteral("Тема"));
        EXPECT_EQ(view->deleteButton() != nullptr, !c.isNew);
        if (c.isNew) {
            EXPECT_TRUE(view->draft().id.startsWith(QStringLiteral("my-")));
            // A new draft has an id already, but the appearance knows nothing of it until it is
            // saved.
            EXPECT_FALSE(appearance().byId(view->draft().id));
        } else {
            EXPECT_EQ(view->draft().id, mine.id);
        }
        // View and page are both removed, so the next case starts with an empty stack.
        delete view;
        controller.pop();
    }
}

TEST_F(ThemeEditorTest, TheNameIsAtMostFortyCharactersAndBlankSavesAsMyTheme) {
    ThemeEditorView *view = open(std::nullopt, std::nullopt);
    QLineEdit *input = view->nameField().input();
    input->clear();
    // Typed key by key, so that the field's own limit is at work: the 41st letter is dropped.
    QTest::keyClicks(input, QString(41, QLatin1Char('m')));
    EXPECT_EQ(view->nameField().text(), QString(40, QLatin1Char('m')));
    struct Case {
        QString typed;
        QString stored;
    };
    for (const Case &c : QList<Case>{{QString(), QStringLiteral("Моя тема")},
                                     {QStringLiteral("   "), QStringLiteral("Моя тема")},
                                     {QStringLiteral("  Море "), QStringLiteral("Море")}}) {
        EXPECT_EQ(ThemeDraft::nameOf(c.typed), c.stored);
    }
    // The draft may hold a blank name while it is being edited; the default is put in on saving.
    // The id is kept to find the stored theme by.
    view->nameField().setText(QStringLiteral("  "));
    const QString id = view->draft().id;
    save(*view);
    ASSERT_TRUE(appearance().byId(id));
    EXPECT_EQ(appearance().byId(id)->name, QStringLiteral("Моя тема"));
}

// Checks the switch between day and night first on the draft functions alone, then through the
// control in the view.
TEST_F(ThemeEditorTest, DayAndNightMapPresetsKeepPicturesAndClearBubbles) {
    const QList<QList<QRgb>> &day = WallpaperPresets::light();
    const QList<QList<QRgb>> &night = WallpaperPresets::dark();
    // Preset number three with two extras. Its night form keeps the animation but not the dim, as
    // thirdNight below is a plain preset with only animated set.
    Wallpaper third = WallpaperPresets::plain(day[2]);
    third.animated = true;
    third.dim = 0.2;
    // Colours that match no day preset have no partner at night, so the first night preset is
    // expected.
    Wallpaper odd = WallpaperPresets::plain({0xFF102030, 0xFF405060});
    // Carries the colours of the first day preset, yet has to stay as it is: the picture counts,
    // not the colours under it.
    Wallpaper picture = WallpaperPresets::picked(day[0], QStringLiteral("p.png"), QStringLiteral("image/png"), false);
    struct Case {
        const char *what;
        Wallpaper from;
        Wallpaper to;
    };
    Wallpaper thirdNight = WallpaperPresets::plain(night[2]);
    thirdNight.animated = true;
    const QList<Case> cases{
        {"the third preset", third, thirdNight},
        {"no preset", odd, WallpaperPresets::plain(night[0])},
        {"a picture", picture, picture},
    };
    // Without ids the start is a copy of the day theme, so the draft is light, which the last
    // check in the loop relies on.
    const ThemeSpec base = ThemeDraft::start(appearance(), std::nullopt, std::nullopt).draft;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const ThemeSpec draft = base.copyWith({.bubble = 0xFFE3FEE0, .bubbleIn = 0xFFFFF8E1, .wallpaper = c.from});
        const ThemeSpec dark = ThemeDraft::withDark(draft, true);
        EXPECT_TRUE(dark.dark);
        EXPECT_EQ(dark.wallpaper, c.to);
        EXPECT_FALSE(dark.bubble);
        EXPECT_FALSE(dark.bubbleIn);
        // Asking for the kind the draft already has changes nothing: bubbles and wallpaper both
        // stay. JSON is compared to cover the whole theme.
        EXPECT_EQ(ThemeDraft::withDark(draft, false).toJson(), draft.toJson());
    }
    // Through the control: the bubble presets change kind too.
    ThemeEditorView *view = open(std::nullopt, std::nullopt);
    view->set(view->draft().copyWith({.bubble = 0xFFE3FEE0, .wallpaper = third}));
    // Segment 1 is the dark one.
    QTest::mouseClick(&view->darkChoice(), Qt::LeftButton, {}, view->darkChoice().segmentRect(1).center());
    EXPECT_TRUE(view->draft().dark);
    EXPECT_EQ(view->draft().wallpaper, thirdNight);
    EXPECT_FALSE(view->draft().bubble);
    // The swatches must offer night colours now, and with the bubble cleared the automatic choice
    // is the one marked.
    EXPECT_EQ(view->bubbleSwatches().presets().first()->look().fill, std::optional<QRgb>(0xFF2B5278));
    EXPECT_TRUE(view->bubbleSwatches().autoChoice()->look().on);
}

TEST_F(ThemeEditorTest, TheAutomaticSwatchIsChosenExactlyWhileTheColourIsUnset) {
    ThemeEditorView *view = open(std::nullopt, std::nullopt);
    // Goes from automatic to a preset and back for each of the two bubble colours, so that both
    // directions of the change are seen. At least two presets are needed, as the second is
    // clicked.
    for (Swatches *swatches : {&view->bubbleSwatches(), &view->bubbleInSwatches()}) {
        ASSERT_NE(swatches->autoChoice(), nullptr);
        QTest::mouseClick(swatches->autoChoice(), Qt::LeftButton);
        EXPECT_TRUE(swatches->autoChoice()->look().on);
        for (ColorCircle *preset : swatches->presets()) {
            EXPECT_FALSE(preset->look().on);
        }
        QTest::mouseClick(swatches->presets()[1], Qt::LeftButton);
        EXPECT_FALSE(swatches->autoChoice()->look().on);
        EXPECT_TRUE(swatches->presets()[1]->look().on);
        QTest::mouseClick(swatches->autoChoice(), Qt::LeftButton);
        EXPECT_TRUE(swatches->autoChoice()->look().on);
        EXPECT_FALSE(swatches->presets()[1]->look().on);
    }
    EXPECT_FALSE(view->draft().bubble);
    EXPECT_FALSE(view->draft().bubbleIn);
    // An accent must always have a value, so its row has no automatic choice.
    EXPECT_EQ(view->accentSwatches().autoChoice(), nullptr);
}

TEST_F(ThemeEditorTest, ACustomColourFromTheDialogShowsOnTheCustomChoice) {
    ThemeEditorView *view = open(std::nullopt, std::nullopt);
    Swatches &own = view->bubbleSwatches();
    // Begins with the colour unset, so that the wait for a value further down can only be ended by
    // the dialog.
    QTest::mouseClick(own.autoChoice(), Qt::LeftButton);
    ASSERT_FALSE(view->draft().bubble);
    // With no custom colour set, the circle shows the rainbow and isn't marked.
    EXPECT_TRUE(own.custom().look().rainbow);
    EXPECT_FALSE(own.custom().look().on);
    EXPECT_EQ(own.custom().toolTip(), QStringLiteral("Свой цвет"));
    QTest::mouseClick(&own.custom(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog() != nullptr; }, kWaitMs));
    // Hue moved a long way from the first preset.
    Slider *hue = dialog()->findChildren<Slider *>().first();
    // Five large steps take the hue away from where the dialog opened; a colour equal to a preset
    // would mark that preset and not the custom circle.
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(hue, Qt::Key_PageUp);
    }
    press(QStringLiteral("Выбрать"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->draft().bubble.has_value(); }, kWaitMs));
    const QRgb picked = *view->draft().bubble;
    // Keeps the loop below from passing on an empty list.
    EXPECT_FALSE(own.presets().isEmpty());
    for (ColorCircle *preset : own.presets()) {
        EXPECT_FALSE(preset->look().on);
    }
    EXPECT_FALSE(own.autoChoice()->look().on);
    EXPECT_TRUE(own.custom().look().on);
    EXPECT_FALSE(own.custom().look().rainbow);
    // The circle now shows the very colour that went into the draft, with an icon on it and no
    // rainbow.
    EXPECT_EQ(own.custom().look().fill, std::optional<QRgb>(picked));
    EXPECT_FALSE(own.custom().look().icon.isNull());
}

TEST_F(ThemeEditorTest, AFineColourRowShowsAsUsualOnlyWhileSetAndThenTheBuiltColour) {
    ThemeEditorView *view = open(std::nullopt, std::nullopt);
    ASSERT_EQ(view->colorRows().size(), 11);
    // The link colour is found by its place, the fourth of eleven rows, so a new or moved row
    // changes this index.
    ColorRow &link = *view->colorRows()[3];
    // While the link colour is unset the row shows the one that build() works out from the rest of
    // the theme.
    const QRgb derived = view->draft().build().colors.link;
    EXPECT_TRUE(link.resetButton().isHidden());
    EXPECT_EQ(link.circle().look().fill, std::optional<QRgb>(derived));
    // The link sits inside the look, so the look is copied with it and then put into a copy of the
    // draft; the other fine colours stay.
    view->set(view->draft().copyWith({.look = view->draft().look.copyWith({.link = 0xFFAA0000})}));
    EXPECT_FALSE(link.resetButton().isHidden());
    EXPECT_EQ(link.circle().look().fill, std::optional<QRgb>(0xFFAA0000));
    QTest::mouseClick(&link.resetButton(), Qt::LeftButton);
    EXPECT_FALSE(view->draft().look.link);
    EXPECT_TRUE(link.resetButton().isHidden());
    // Built anew after the reset and not compared with the first value, so the check holds for the
    // draft as it is now.
    EXPECT_EQ(link.circle().look().fill, std::optional<QRgb>(view->draft().build().colors.link));
    // The alpha rows read as percentages.
    QTest::keyClick(&view->outAlphaRow().slider(), Qt::Key_Home);
    // Home takes the slider to its lowest value, which is the smallest alpha allowed and not zero.
    EXPECT_DOUBLE_EQ(view->draft().look.outAlpha, ThemeLook::kMinAlpha);
    EXPECT_EQ(view->outAlphaRow().percent(), QStringLiteral("28%"));
}

// A picture is stored as soon as it is picked, before the theme is saved, so leaving without
// saving has to remove it again.
TEST_F(ThemeEditorTest, APicturePickedThenLeftIsGoneFromDisk) {
    ThemeEditorView *view = open(std::nullopt, std::nullopt);
    pickPicture(*view, pictureFile(QStringLiteral("a.png"), 0xFF336699));
    const QString stored = *view->draft().wallpaper.file;
    EXPECT_TRUE(home.exists(stored));
    // Going back pops the page at once; the file is looked for only after the view is deleted, and
    // with a wait, as the removal may take a moment.
    emit view->bar().backRequested();
    EXPECT_FALSE(controller.canPop());
    delete view;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !home.exists(stored); }, kWaitMs));
}

TEST_F(ThemeEditorTest, TwoPicturesThenSaveKeepOnlyTheSavedOne) {
    ThemeEditorView *view = open(std::nullopt, std::nullopt);
    pickPicture(*view, pictureFile(QStringLiteral("a.png"), 0xFF336699));
    const QString first = *view->draft().wallpaper.file;
    pickPicture(*view, pictureFile(QStringLiteral("b.png"), 0xFF996633));
    const QString second = *view->draft().wallpaper.file;
    ASSERT_NE(first, second);
    // Picking a second picture doesn't drop the first straight away: the view remembers every file
    // it stored, to sort them out when it ends.
    EXPECT_EQ(view->storedFiles(), (QSet<QString>{first, second}));
    save(*view);
    delete view;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !home.exists(first); }, kWaitMs));
    // The removal of the first file was waited for, so the second gets the same chance to vanish
    // by mistake; checking at once could pass too early.
    QTest::qWait(100);
    EXPECT_TRUE(home.exists(second));
}

// A light mode has to turn dark when a dark theme is saved, while the system mode stays and only
// the night theme changes.
TEST_F(ThemeEditorTest, SaveChoosesTheThemeAndAFixedModeFollowsIt) {
    struct Case {
        ThemeMode mode;
        ThemeMode after;
    };
    for (const Case &c : QList<Case>{{ThemeMode::light, ThemeMode::dark}, {ThemeMode::system, ThemeMode::system}}) {
        client().setThemeMode(c.mode);
        // In the second round the chosen night theme is the one saved in the first, so the draft
        // is then a copy of a user's theme; it is dark in both.
        ThemeEditorView *view = open(std::nullopt, appearance().night().id);
        ASSERT_TRUE(view->draft().dark);
        const QString id = view->draft().id;
        save(*view);
        EXPECT_EQ(appearance().nightId(), id);
        EXPECT_EQ(client().themeMode(), c.after);
        delete view;
    }
}

TEST_F(ThemeEditorTest, DeleteAsksAndOnlyYesRemovesTheTheme) {
    const ThemeSpec mine = storeTheme(QStringLiteral("Сумерки"), true);
    // Makes it the chosen night theme, so that deleting it also shows what takes its place.
    appearance().choose(mine);
    ThemeEditorView *view = open(mine.id, std::nullopt);
    ASSERT_NE(view->deleteButton(), nullptr);
    QTest::mouseClick(view->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog() != nullptr; }, kWaitMs));
    const QList<DrawnText> texts = recordTexts(*dialog());
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                            [](const DrawnText &t) { return t.text == QStringLiteral("Удалить тему «Сумерки»?"); }));
    // Declining closes the dialog alone: the theme is still stored and the editor's page still
    // open.
    press(QStringLiteral("Оставить"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog() == nullptr; }, kWaitMs));
    EXPECT_TRUE(appearance().byId(mine.id));
    EXPECT_TRUE(controller.canPop());

    QTest::mouseClick(view->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog() != nullptr; }, kWaitMs));
    press(QStringLiteral("Удалить"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.canPop(); }, kWaitMs));
    EXPECT_FALSE(appearance().byId(mine.id));
    // With the chosen theme gone, the built-in night theme is back in use.
    EXPECT_EQ(appearance().night().id, QStringLiteral("night"));
    delete view;
}

// Sharing works from the unsaved draft and takes the name from the field, trimmed as it would be
// on saving.
TEST_F(ThemeEditorTest, ShareOpensTheChatPickerWithTheTrimmedName) {
    ThemeEditorView *view = open(std::nullopt, std::nullopt);
    view->nameField().setText(QStringLiteral("  Море  "));
    QTest::mouseClick(&view->shareButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog() != nullptr; }, kWaitMs));
    const QList<DrawnText> texts = recordTexts(*dialog());
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                            [](const DrawnText &t) { return t.text == QStringLiteral("Поделиться темой «Море»"); }));
    press(QStringLiteral("Отмена"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog() == nullptr; }, kWaitMs));
    // Neither opening the picker nor cancelling it stores the draft as a theme.
    EXPECT_TRUE(appearance().userThemes().isEmpty());
}

} // namespace
} // namespace tazu::test
