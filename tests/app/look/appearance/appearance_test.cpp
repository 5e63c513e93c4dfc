/*
 * Runs Appearance on a throwaway settings file with recorded platform effects, and compares the
 * getters, the stored JSON text, the change signals and the effect calls. Text put into the prefs
 * before an Appearance is made plays the part of an earlier session; its setters write back
 * through the same prefs, so a second object can check what was kept. Calls that return a task are
 * finished by runSync before the next line looks at their result. Wallpaper files live in a
 * temporary data home, where tests check when they are removed.
 */
#include "app/look/appearance.h"

#include "app/look/appearance_effects.h"
#include "app/look/built_in_themes.h"
#include "app/look/tazu_theme.h"
#include "app/look/wallpaper_store.h"
#include "app/prefs.h"
#include "support/run_sync.h"
#include "temp_data_home.h"

#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace tazu {
namespace {

using test::runSync;

// Keeps each call in a list and not just the latest value, so tests can tell no call from a call
// with the default, and count them.
class RecordingEffects final : public AppearanceEffects {
public:
    void ensureFont(ChatFont font) override { fonts.append(font); }
    void applyAppIcon(AppIconStyle style) override { icons.append(style); }
    QCoro::Task<std::optional<QRgb>> readSystemAccent() override { co_return accent; }
    void setHaptics(bool on) override { haptics.append(on); }

    QList<ChatFont> fonts;
    QList<AppIconStyle> icons;
    QList<bool> haptics;
    // Empty until a test sets it, like a desktop that reports no accent colour.
    std::optional<QRgb> accent;
};

class AppearanceTest : public ::testing::Test {
protected:
    AppearanceTest()
        : prefs(std::make_unique<QSettings>(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat)) {}

    [[nodiscard]] std::unique_ptr<Appearance> open() { return std::make_unique<Appearance>(prefs, effects); }
    // The text has to be in the prefs before the object is made, so that the object finds it there
    // as it starts.
    [[nodiscard]] std::unique_ptr<Appearance> openWith(const char *stored) {
        prefs.setAppearance(QString::fromUtf8(stored));
        return open();
    }
    // The marker tells "never written" from an empty text.
    [[nodiscard]] QString stored() const { return prefs.appearance().value_or(QStringLiteral("<none>")); }

    // Declared before `prefs` because members are built in this order: the folder has to exist
    // when the settings file is named, and it is removed only after the prefs are gone.
    QTemporaryDir dir;
    test::TempDataHome home;
    Prefs prefs;
    RecordingEffects effects;
};

// Accent and bubble are different colours, so a test can see which of the two ended up in a theme.
ThemeSpec userTheme(const char *id, bool dark, std::optional<QString> file = std::nullopt) {
    ThemeSpec spec;
    spec.id = QString::fromLatin1(id);
    spec.name = QStringLiteral("Своя");
    spec.dark = dark;
    spec.accent = 0xFF112233;
    spec.bubble = 0xFF445566;
    spec.wallpaper.file = std::move(file);
    return spec;
}

TEST_F(AppearanceTest, AFreshInstallationStoresOnlyWhatChanged) {
    const auto appearance = open();
    EXPECT_EQ(appearance->day().id, QStringLiteral("day"));
    EXPECT_EQ(appearance->night().id, QStringLiteral("night"));
    EXPECT_EQ(appearance->chatStyle(), ChatStyle{});
    EXPECT_FALSE(appearance->glassPanels());
    EXPECT_FALSE(appearance->roundedAvatars());
    EXPECT_EQ(appearance->swipeLeft(), SwipeAction::pin);
    EXPECT_EQ(appearance->swipeRight(), SwipeAction::read);
    EXPECT_FALSE(appearance->reduceMotion());
    EXPECT_TRUE(appearance->haptics());
    EXPECT_FALSE(appearance->bottomTabs());
    EXPECT_EQ(appearance->appIcon(), AppIconStyle::night);
    EXPECT_FALSE(appearance->useSystemAccent());
    EXPECT_EQ(appearance->uiScale(), 1.0);
    EXPECT_EQ(appearance->listWidth(), std::nullopt);
    // Starting with the defaults asks nothing of the platform, and reading them writes nothing.
    EXPECT_TRUE(effects.fonts.isEmpty());
    EXPECT_TRUE(effects.haptics.isEmpty());
    EXPECT_EQ(stored(), QStringLiteral("<none>"));

    appearance->setSwipeRight(SwipeAction::mute);
    // The first change writes the two chosen ids and the theme list along with it. Of the other
    // settings only the altered one appears, so a default that changes later still reaches
    // everyone who never touched it.
    EXPECT_EQ(stored(), QStringLiteral(R"({"day":"day","night":"night","themes":[],"swipeRight":"mute"})"));
}

TEST_F(AppearanceTest, EverythingChangedIsStoredInItsOrderAndReadBack) {
    // Kept outside the block: the first object is gone before the text is read back, so nothing
    // can come from its memory.
    QString text;
    {
        const auto appearance = open();
        runSync(appearance->saveTheme(userTheme("my-a", true)));
        // No slot is named: a dark theme goes to the night choice and a light one, such as mint,
        // to the day choice.
        appearance->choose(*appearance->byId(QStringLiteral("my-a")));
        appearance->choose(*appearance->byId(QStringLiteral("mint")));
        appearance->setChatStyle(ChatStyle{.textSize = 20,
                                           .radius = 4,
                                           .density = MessageDensity::roomy,
                                           .layout = ChatLayout::lines,
                                           .font = ChatFont::ptSans,
                                           .clock12 = true,
                                           .seconds = true,
                                           .groupAvatars = false,
                                           .animations = false});
        appearance->setGlassPanels(true);
        appearance->setRoundedAvatars(true);
        appearance->setUseSystemAccent(true);
        appearance->setReduceMotion(true);
        appearance->setBottomTabs(true);
        appearance->setAppIcon(AppIconStyle::sunset);
        appearance->setSwipeLeft(SwipeAction::none);
        // `pin` is the default for the left swipe but not for the right one, so it is stored here.
        appearance->setSwipeRight(SwipeAction::pin);
        Wallpaper chat;
        chat.colors = {0xFF010203};
        // The last argument is the id kept beside the wallpaper; it lands in "shared" under the
        // chat's number, while the colours go to "chats".
        runSync(appearance->setSharedWallpaper(12, chat, 40));
        text = stored();
    }
    // Compared as text, so the order of the keys counts and so does the form of numbers: sizes are
    // written as 20.0, colours as plain decimals. 0xFF010203 is 4278190080 + 66051 = 4278256131.
    EXPECT_EQ(text,
              QStringLiteral(R"({"day":"mint","night":"my-a","themes":[{"id":"my-a","name":"Своя","dark":true,)"
                             R"("accent":4279312947,"bubble":4282668390,)"
                             R"("wallpaper":{"colors":[4291222964,4293127624]}}],)"
                             R"("text":20.0,"radius":4.0,"density":"roomy","layout":"lines","font":"ptSans",)"
                             R"("clock":12,)"
                             R"("seconds":true,"avatars":false,"anim":false,"glass":true,"avatarShape":"rounded",)"
                             R"("sysAccent":true,"calm":true,"tabs":true,"icon":"sunset","swipeLeft":"none",)"
                             R"("swipeRight":"pin","chats":{"12":{"colors":[4278256131]}},"shared":{"12":40}})"));

    // The haptic flag is only ever read back; it round-trips as well.
    text.replace(QStringLiteral(R"("swipeLeft")"), QStringLiteral(R"("haptics":false,"swipeLeft")"));
    prefs.setAppearance(text);
    const auto back = open();
    EXPECT_EQ(back->dayId(), QStringLiteral("mint"));
    EXPECT_EQ(back->night().id, QStringLiteral("my-a"));
    EXPECT_EQ(back->chatStyle().font, ChatFont::ptSans);
    EXPECT_FALSE(back->haptics());
    // A stored "off" is passed on once at the start, whereas the default "on" caused no call in a
    // fresh installation.
    EXPECT_EQ(effects.haptics, QList<bool>{false});
    EXPECT_EQ(effects.fonts.last(), ChatFont::ptSans);
    EXPECT_EQ(back->appIcon(), AppIconStyle::sunset);
    EXPECT_EQ(back->sharedWallpaperId(12), 40);
    // Sets the value it already has. The text must come out the same, with the haptics entry still
    // in its place.
    back->setGlassPanels(true);
    EXPECT_EQ(stored(), text);
}

TEST_F(AppearanceTest, StoredValuesAreClampedAndUnknownNamesReadAsDefaults) {
    // Nearly every value here is out of range, unknown or of the wrong type, and none of them may
    // disturb its neighbours.
    const auto a = openWith(R"({"text":30,"radius":-3,"density":"tight","layout":5,"font":"comic","clock":12.0,)"
                            R"("seconds":"yes","avatars":0,"anim":null,"glass":1,"avatarShape":"round","icon":"neon",)"
                            R"("swipeLeft":"archive","swipeRight":null,"haptics":"off"})");
    const ChatStyle &style = a->chatStyle();
    // Numbers out of range go to the nearest limit and not to the default: 30 becomes 24 and -3
    // becomes 0.
    EXPECT_EQ(style.textSize, 24.0);
    EXPECT_EQ(style.radius, 0.0);
    EXPECT_EQ(style.density, MessageDensity::normal);
    EXPECT_EQ(style.layout, ChatLayout::bubbles);
    EXPECT_EQ(style.font, ChatFont::roboto);
    // 12.0 is the same number as 12, so it counts.
    EXPECT_TRUE(style.clock12);
    EXPECT_FALSE(style.seconds);
    // Zero is no boolean: the default, true, stays, and it is not read as "off". In the same way
    // "yes" and 1 do not switch anything on.
    EXPECT_TRUE(style.groupAvatars);
    EXPECT_TRUE(style.animations);
    EXPECT_FALSE(a->glassPanels());
    EXPECT_FALSE(a->roundedAvatars());
    EXPECT_EQ(a->appIcon(), AppIconStyle::night);
    EXPECT_EQ(a->swipeLeft(), SwipeAction::pin);
    EXPECT_EQ(a->swipeRight(), SwipeAction::read);
    EXPECT_TRUE(a->haptics());
    EXPECT_FALSE(openWith(R"({"clock":24})")->chatStyle().clock12);
    // A string is not taken for the number it spells.
    EXPECT_FALSE(openWith(R"({"clock":"12"})")->chatStyle().clock12);
}

TEST_F(AppearanceTest, AChosenThemeOfTheWrongKindFallsBack) {
    // Each slot holds a theme of the other kind: night is dark and mint is light.
    const auto a = openWith(R"({"day":"night","night":"mint"})");
    EXPECT_EQ(a->day().id, QStringLiteral("day"));
    EXPECT_EQ(a->night().id, QStringLiteral("night"));
    // The fallback applies when the theme is looked up; the stored id is still reported as it was.
    EXPECT_EQ(a->dayId(), QStringLiteral("night"));
    EXPECT_TRUE(a->isChosen(*a->byId(QStringLiteral("night"))));
    // Mint is stored as the night choice but not in use, and what counts here is the theme in use.
    EXPECT_FALSE(a->isChosen(*a->byId(QStringLiteral("mint"))));
    EXPECT_EQ(openWith(R"({"day":"gone"})")->day().id, QStringLiteral("day"));
}

TEST_F(AppearanceTest, AReadingErrorKeepsWhatCameBeforeIt) {
    // Settings are read in a fixed order: day, night, themes, then the rest. A value of the wrong
    // type stops the reading, so what came before it stays and what follows keeps its default.
    // With "day":"sky" and "night":5 the day choice is kept, but glass is never reached. In a list
    // of themes the good ones before the bad entry remain, one of three here. In the last row
    // glass is read before the broken chat colours, so it is true.
    const struct {
        const char *stored;
        int themes;
        bool glass;
        const char *dayId;
    } cases[] = {
        {R"(not json)", 0, false, "day"},
        {R"([1,2])", 0, false, "day"},
        {R"({"day":5,"glass":true})", 0, false, "day"},
        {R"({"day":"sky","night":5,"glass":true})", 0, false, "sky"},
        {R"({"day":"sky","themes":{},"glass":true})", 0, false, "sky"},
        {R"({"themes":[{"id":"my-1"},5,{"id":"my-2"}],"glass":true})", 1, false, "day"},
        {R"({"themes":[{"id":"my-1"},{"id":"my-2","bubble":"red"}],"glass":true})", 1, false, "day"},
        {R"({"themes":[{"id":"my-1"}],"text":"big","glass":true})", 1, false, "day"},
        {R"({"themes":[{"id":"my-1"}],"text":13,"glass":true,"chats":{"1":{"colors":"x"}},"calm":true})", 1, true,
         "day"},
    };
    for (const auto &c : cases) {
        const auto a = openWith(c.stored);
        EXPECT_EQ(a->userThemes().size(), c.themes) << c.stored;
        EXPECT_EQ(a->glassPanels(), c.glass) << c.stored;
        EXPECT_EQ(a->dayId(), QString::fromLatin1(c.dayId)) << c.stored;
        // Reading never writes.
        EXPECT_EQ(stored(), QString::fromUtf8(c.stored));
    }
}

TEST_F(AppearanceTest, ChatEntriesWithBadKeysOrValuesAreSkipped) {
    // A chat key has to be a whole decimal number, with a minus sign allowed: "1e2", a line feed
    // at the end and a blank in front are all refused. One bad entry is skipped and does not stop
    // the reading.
    const auto a = openWith(R"({"chats":{"12":{"colors":[1]},"x":{"colors":[2]},"13":5,"-4":{"colors":[3]},)"
                            R"("1e2":{},"14\n":{}," 15":{}},)"
                            R"("shared":{"7":3.9,"8":"x","9":1e300,"y":1,"10":-2}})");
    ASSERT_TRUE(a->chatWallpaper(12));
    EXPECT_EQ(a->chatWallpaper(12)->colors, QList<QRgb>{1});
    EXPECT_FALSE(a->chatWallpaper(13));
    EXPECT_TRUE(a->chatWallpaper(-4));
    EXPECT_FALSE(a->chatWallpaper(100));
    EXPECT_FALSE(a->chatWallpaper(14));
    EXPECT_FALSE(a->chatWallpaper(15));
    // Fractions are cut off, not rounded: 3.9 gives 3. A string, or a number far beyond 64 bits
    // such as 1e300, reads as 0, while a negative id is kept.
    EXPECT_EQ(a->sharedWallpaperId(7), 3);
    EXPECT_EQ(a->sharedWallpaperId(8), 0);
    EXPECT_EQ(a->sharedWallpaperId(9), 0);
    EXPECT_EQ(a->sharedWallpaperId(10), -2);
}

TEST_F(AppearanceTest, SizeSettersRoundAndClamp) {
    const auto a = open();
    // Text sizes go to the nearest half and then into the range 12 to 24. 15.26 doubled is 30.52,
    // rounds to 31 and gives 15.5; 15.24 doubled is 30.48 and gives 15.0.
    const struct {
        double given;
        double text;
    } texts[] = {{15.26, 15.5}, {15.24, 15.0}, {15.75, 16.0}, {40, 24}, {3, 12}};
    for (const auto &t : texts) {
        EXPECT_EQ(a->setTextSize(t.given).textSize, t.text) << t.given;
        EXPECT_EQ(a->chatStyle().textSize, t.text);
    }
    // The radius goes to whole numbers between 0 and 22, with a half rounded up.
    EXPECT_EQ(a->setBubbleRadius(10.5).radius, 11.0);
    EXPECT_EQ(a->setBubbleRadius(30).radius, 22.0);
    EXPECT_EQ(a->setBubbleRadius(-1).radius, 0.0);
    // Five text sizes and three radii: each of these setters asks for the font, even though the
    // font did not change.
    EXPECT_EQ(effects.fonts.size(), 8);

    a->setUiScale(1.234);
    EXPECT_EQ(prefs.uiScale(), 1.23);
    // Written past the setter, straight into the prefs, to show that the limits 0.8 and 1.5 are
    // applied on reading too.
    prefs.setUiScale(3.0);
    EXPECT_EQ(a->uiScale(), 1.5);
    prefs.setUiScale(0.5);
    EXPECT_EQ(a->uiScale(), 0.8);
    a->setListWidth(300.5);
    EXPECT_EQ(a->listWidth(), 301.0);
    a->setListWidth(std::nullopt);
    EXPECT_EQ(a->listWidth(), std::nullopt);
    // Clearing the width removes the key, so no empty value is left to be read back.
    EXPECT_FALSE(prefs.store().contains(QStringLiteral("listWidth")));
    // Neither is part of the appearance text.
    EXPECT_FALSE(stored().contains(QStringLiteral("uiScale")));
}

TEST_F(AppearanceTest, SwitchSettersNotifyAndTheIconIsApplied) {
    const auto a = open();
    QSignalSpy changed(a.get(), &Appearance::changed);
    a->setAppIcon(AppIconStyle::violet);
    EXPECT_EQ(effects.icons, QList<AppIconStyle>{AppIconStyle::violet});
    // The other fields are copied from the current style, so only the font differs.
    a->setChatStyle(a->chatStyle().copyWith({.font = ChatFont::mono}));
    EXPECT_EQ(effects.fonts.last(), ChatFont::mono);
    a->setUiScale(1.1);
    // One signal for each of the three setters. The interface scale notifies too, although it is
    // stored apart from the appearance text.
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(AppearanceTest, SharedWallpaperIdsOnlyRiseWhenMarked) {
    const auto a = open();
    a->markSharedWallpaper(7, 120);
    EXPECT_EQ(a->sharedWallpaperId(7), 120);
    const QString before = stored();
    QSignalSpy changed(a.get(), &Appearance::changed);
    // A lower id and an equal one are both ignored, without a signal or a write, so news that
    // arrives late or twice does no harm.
    a->markSharedWallpaper(7, 100);
    a->markSharedWallpaper(7, 120);
    EXPECT_EQ(a->sharedWallpaperId(7), 120);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(stored(), before);
    // Setting a wallpaper takes its id as given, even a lower one: 120 becomes 90. Only marking is
    // limited to rising ids.
    runSync(a->setSharedWallpaper(7, Wallpaper{}, 90));
    EXPECT_EQ(a->sharedWallpaperId(7), 90);
    // An empty wallpaper is a value of its own, not the same as having none for the chat.
    EXPECT_EQ(a->chatWallpaper(7), Wallpaper{});
}

TEST_F(AppearanceTest, DeletingTheChosenNightThemeFallsBackWithoutRewritingTheChoice) {
    const auto a = open();
    runSync(a->saveTheme(userTheme("my-n", true)));
    a->choose(*a->byId(QStringLiteral("my-n")));
    EXPECT_EQ(a->night().id, QStringLiteral("my-n"));
    runSync(a->deleteTheme(QStringLiteral("my-n")));
    EXPECT_EQ(a->night().id, QStringLiteral("night"));
    // The deleted theme's id stays as the choice; only the theme in use falls back to the built-in
    // one.
    EXPECT_EQ(a->nightId(), QStringLiteral("my-n"));

    QSignalSpy changed(a.get(), &Appearance::changed);
    const QString before = stored();
    // The theme is already gone, and the next call names a built-in one, which can't be deleted.
    // Neither may notify or write.
    runSync(a->deleteTheme(QStringLiteral("my-n")));
    runSync(a->deleteTheme(QStringLiteral("night")));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(stored(), before);
}

TEST_F(AppearanceTest, SavingReplacesInPlaceAndListsLightBeforeDark) {
    const auto a = open();
    runSync(a->saveTheme(userTheme("my-1", true)));
    runSync(a->saveTheme(userTheme("my-2", false)));
    ThemeSpec renamed = userTheme("my-1", true);
    renamed.name = QStringLiteral("Другое имя");
    // The same id replaces the theme at its place: there are still two, and this one is still
    // first.
    runSync(a->saveTheme(renamed));
    ASSERT_EQ(a->userThemes().size(), 2);
    EXPECT_EQ(a->userThemes().first().name, QStringLiteral("Другое имя"));

    QStringList ids;
    for (const ThemeSpec &spec : a->all()) {
        ids << spec.id;
    }
    // Light themes come before dark ones, and within each group the built-in ones come before the
    // user's. So my-2, saved second but light, stands ahead of my-1.
    EXPECT_EQ(ids.join(QLatin1Char(',')),
              QStringLiteral("day,sky,mint,my-2,night,midnight,graphite,glass,signal,my-1"));
    // A user theme cannot shadow a built-in one.
    runSync(a->saveTheme(userTheme("sky", true)));
    // The saved theme was dark, so a light answer shows that the built-in one is found.
    EXPECT_FALSE(a->byId(QStringLiteral("sky"))->dark);
}

TEST_F(AppearanceTest, NewIdsAreBase36Microseconds) {
    const QString id = Appearance::newId();
    // Present times in microseconds need ten digits: they lie between 36^9, about 1.0e14, and
    // 36^10, about 3.7e15.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^my-[0-9a-z]{10,12}$")).match(id).hasMatch()) << qPrintable(id);
    bool ok = false;
    // Skips the three characters of "my-" and reads the rest in base 36.
    const qint64 micros = id.mid(3).toLongLong(&ok, 36);
    ASSERT_TRUE(ok);
    // The clock is read again here, in whole seconds, so a few seconds of difference are allowed.
    EXPECT_NEAR(double(micros) / 1e6, double(QDateTime::currentSecsSinceEpoch()), 5.0);
}

TEST_F(AppearanceTest, TheDesktopAccentRebuildsBothThemesOnceKnown) {
    const auto a = open();
    // Switching the setting on is not enough by itself: the colour is known only after
    // refreshSystemAccent has read it.
    a->setUseSystemAccent(true);
    // Not read yet: exactly the themes without it.
    EXPECT_EQ(a->lightData(), TazuTheme::light());
    EXPECT_EQ(a->darkData(), TazuTheme::dark());

    QSignalSpy changed(a.get(), &Appearance::changed);
    effects.accent = 0xFF9141AC;
    runSync(a->refreshSystemAccent());
    EXPECT_EQ(changed.count(), 1);
    // The theme under the desktop accent carries an id of its own, so it can't be confused with
    // the plain one.
    EXPECT_EQ(a->effective(a->day()).id, QStringLiteral("day+system"));
    EXPECT_EQ(a->effective(a->night()).id, QStringLiteral("night+system"));
    EXPECT_EQ(a->lightData().colors.selected, 0xFF9141ACu);
    // The built-in theme's own bubble follows the new accent.
    EXPECT_NE(a->lightData().colors.bubble, TazuTheme::light().colors.bubble);
    EXPECT_EQ(a->darkData().scheme.primary, a->effective(a->night()).build().scheme.primary);

    // The same accent again changes nothing.
    runSync(a->refreshSystemAccent());
    // Still one signal, as the second reading brought the colour already in use.
    EXPECT_EQ(changed.count(), 1);

    // A user theme keeps its own bubble under the desktop accent.
    const ThemeSpec mine = a->effective(userTheme("my-u", false));
    EXPECT_EQ(mine.accent, 0xFF9141ACu);
    EXPECT_EQ(mine.bubble, 0xFF445566u);

    a->setUseSystemAccent(false);
    // The colour read earlier is no longer used once the setting is off.
    EXPECT_EQ(a->lightData(), TazuTheme::light());
}

TEST_F(AppearanceTest, ThemesAreCachedUntilAThemeSettingChanges) {
    const auto a = open();
    // The address is kept to tell a cached theme from an equal one built anew. It is compared only
    // before the theme settings change, since after that it may no longer point to a theme.
    const AppTheme *first = &a->darkData();
    a->setGlassPanels(true);
    // Glass panels are not part of the theme, so changing them must not cost a rebuild.
    EXPECT_EQ(&a->darkData(), first);
    EXPECT_EQ(a->darkData(), TazuTheme::dark());
    runSync(a->saveTheme(userTheme("my-d", true)));
    a->choose(*a->byId(QStringLiteral("my-d")));
    // Choosing another theme has to drop the cached one; its own bubble colour shows that the new
    // theme was built.
    EXPECT_EQ(a->darkData().colors.bubble, 0xFF445566u);
}

TEST_F(AppearanceTest, AStoredFileGoesOnlyWhenNothingUsesIt) {
    const auto a = open();
    // One stored file that a theme and a chat both refer to by name.
    const QString file = runSync(WallpaperStore::save(QByteArray("pic"), QStringLiteral("image/png")));
    runSync(a->saveTheme(userTheme("my-f", false, file)));
    Wallpaper chat;
    chat.file = file;
    runSync(a->setChatWallpaper(5, chat));

    runSync(a->deleteTheme(QStringLiteral("my-f")));
    // The chat still uses the file, so deleting the theme must leave it there.
    EXPECT_TRUE(home.exists(file));
    runSync(a->setChatWallpaper(5, std::nullopt));
    // The last use is gone, and the file goes with it.
    EXPECT_FALSE(home.exists(file));
}

TEST_F(AppearanceTest, ReplacingAWallpaperReleasesTheOldFile) {
    const auto a = open();
    const QString first = runSync(WallpaperStore::save(QByteArray("1"), QStringLiteral("image/png")));
    const QString second = runSync(WallpaperStore::save(QByteArray("2"), QStringLiteral("image/png")));
    runSync(a->saveTheme(userTheme("my-r", false, first)));
    // The same file again keeps it.
    runSync(a->saveTheme(userTheme("my-r", false, first)));
    // Old and new name are the same here. Removing the old file without looking at what is in use
    // now would delete the picture just set.
    EXPECT_TRUE(home.exists(first));
    runSync(a->saveTheme(userTheme("my-r", false, second)));
    // Only the theme used the first file, so replacing it removes the file at once.
    EXPECT_FALSE(home.exists(first));
    // A theme now without a file releases its old one too.
    runSync(a->saveTheme(userTheme("my-r", false)));
    EXPECT_FALSE(home.exists(second));

    const QString chatFile = runSync(WallpaperStore::save(QByteArray("3"), QStringLiteral("image/png")));
    Wallpaper withFile;
    withFile.file = chatFile;
    runSync(a->setSharedWallpaper(9, withFile, 10));
    // The shared path follows the same rule: an empty wallpaper takes the place of the one with a
    // file, and nothing else refers to that file.
    runSync(a->setSharedWallpaper(9, Wallpaper{}, 11));
    EXPECT_FALSE(home.exists(chatFile));
}

} // namespace
} // namespace tazu
