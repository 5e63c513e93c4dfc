// The page stack, page values, list widths, avatar colours and initials,
// saved-messages and haptics: the shell's rules that need no window.

#include "app/data/qstring_print.h"
#include "app/ui/home/download_app_banner.h"
#include "app/ui/kit/animation.h"
#include "app/ui/nav/home_layout.h"
#include "app/ui/root/home_controller.h"
#include "app/ui/root/home_shell.h"
#include "app/ui/widgets/avatar.h"
#include "app/ui/widgets/group_chat_avatar.h"
#include "app/ui/widgets/haptics.h"
#include "app/ui/widgets/saved_messages.h"
#include "protocol/chat_dto.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <limits>

namespace tazu {
namespace {

// The ends of the signed 64-bit range, where negating an id or adding an offset to it can
// overflow.
constexpr qint64 kMin = std::numeric_limits<qint64>::min();
constexpr qint64 kMax = std::numeric_limits<qint64>::max();

// Runs the steps in order on one controller, so each row starts from the pages the row before it
// left and cannot be moved or removed alone. The spy is cleared before each step, which makes the
// notice counts per step.
TEST(HomeControllerTest, NotifiesOncePerChangeAndNeverForNothing) {
    struct Step {
        const char *what;
        std::function<void(HomeController &)> run;
        QList<HomePage> after;
        int notices;
    };
    // Opening a page equal to the top one is silent, but opening it as root reports even when the
    // pages stay the same: "equal top" expects 0 notices and "root again" expects 1. The "two" row
    // opens two pages in one step and so expects 2.
    const QList<Step> steps = {
        {"pop on empty", [](HomeController &c) { c.pop(); }, {}, 0},
        {"home on empty", [](HomeController &c) { c.home(); }, {}, 0},
        {"open", [](HomeController &c) { c.open(ChatPage{1}); }, {ChatPage{1}}, 1},
        {"equal top", [](HomeController &c) { c.open(ChatPage{1}); }, {ChatPage{1}}, 0},
        {"push", [](HomeController &c) { c.open(ProfilePage{1}); }, {ChatPage{1}, ProfilePage{1}}, 1},
        {"root of the same", [](HomeController &c) { c.open(ProfilePage{1}, true); }, {ProfilePage{1}}, 1},
        {"root again", [](HomeController &c) { c.open(ProfilePage{1}, true); }, {ProfilePage{1}}, 1},
        {"pop", [](HomeController &c) { c.pop(); }, {}, 1},
        {"two", [](HomeController &c) { c.open(NewGroupPage{}); c.open(FoldersPage{}); },
         {NewGroupPage{}, FoldersPage{}}, 2},
        {"home", [](HomeController &c) { c.home(); }, {}, 1},
    };
    HomeController controller;
    QSignalSpy changed(&controller, &HomeController::changed);
    for (const Step &step : steps) {
        changed.clear();
        step.run(controller);
        EXPECT_EQ(controller.pages(), step.after) << step.what;
        EXPECT_EQ(changed.size(), step.notices) << step.what;
        EXPECT_EQ(controller.canPop(), !step.after.isEmpty()) << step.what;
    }
    // The last step went home, so the stack is empty here. The open chat is read from the top
    // page: with GroupInfoPage{9} above ChatPage{9} there is none, though the chat is still in the
    // stack.
    controller.open(ChatPage{9});
    EXPECT_EQ(controller.openChatId(), 9);
    controller.open(GroupInfoPage{9});
    EXPECT_EQ(controller.openChatId(), std::nullopt);
}

// Every page in the list must differ from all the others, so a new entry needs a value not listed
// yet. Many share the id 5 so that only their kind tells them apart, and some pairs of one kind
// differ in a single optional part, such as the wallpaper.
TEST(HomePageTest, EqualOnlyWithinOneKind) {
    Wallpaper preset;
    preset.file = QStringLiteral("a.jpg");
    const QList<HomePage> pages = {
        ChatPage{5},        ProfilePage{5},         SettingsPage{},        SettingsPage{SettingsSection::about},
        GroupInfoPage{5},   GroupStudioPage{5},     NewGroupPage{},        SafetyNumberPage{5},
        ThemeEditorPage{},  ThemeEditorPage{QStringLiteral("t"), std::nullopt},
        ChatWallpaperPage{5}, ChatWallpaperPage{5, preset}, FoldersPage{}, ProfileStylePage{}, ProfileQrPage{5},
        FolderEditPage{},   FolderEditPage{QStringLiteral("f"), 5}, ChatPage{kMin}, ProfileQrPage{kMax},
    };
    for (qsizetype i = 0; i < pages.size(); ++i) {
        for (qsizetype j = 0; j < pages.size(); ++j) {
            EXPECT_EQ(pages[i] == pages[j], i == j) << i << " and " << j;
        }
        const HomePage copy = pages[i];
        EXPECT_EQ(qHash(copy), qHash(pages[i])) << i;
    }
    // Hashes may collide in general. This pair checks that the kind goes into the hash, as both
    // pages hold the same id.
    EXPECT_NE(qHash(HomePage(ChatPage{5})), qHash(HomePage(ProfilePage{5})));
    EXPECT_EQ(qHash(HomePage(ChatWallpaperPage{5, preset})), qHash(HomePage(ChatWallpaperPage{5, preset})));
    // The two equal chat pages collapse into one entry, while the group page with the same id
    // keeps its own.
    QSet<HomePage> set{ChatPage{1}, ChatPage{1}, GroupInfoPage{1}};
    EXPECT_EQ(set.size(), 2);
}

// The rows without a preference fit 32% of the window held between 300 and 420: 1200 gives 384,
// 900 gives 288 and rises to 300, 2000 gives 640 and stops at 420. A preference is held between
// 260 and 640 and leaves 380 for the rest, so 700 in 1000 becomes 620. In a window of 500 only 120
// would remain, and the floor of 260 wins.
TEST(HomeShellRulesTest, ListWidthFor) {
    struct Case {
        std::optional<double> pref;
        double window;
        double width;
    };
    const QList<Case> cases = {
        {std::nullopt, 820, 300}, {std::nullopt, 2000, 420}, {700, 1000, 620}, {100, 1000, 260},
        {std::nullopt, 900, 300}, {std::nullopt, 1200, 384}, {500, 3000, 500}, {900, 3000, 640},
        {300, 500, 260},
    };
    for (const Case &c : cases) {
        EXPECT_DOUBLE_EQ(HomeLayout::listWidthFor(c.pref, c.window), c.width)
            << c.pref.value_or(-1) << " in " << c.window;
    }
}

// At most two words count, each giving its first letter or digit in upper case. Words of
// punctuation alone are skipped, and a name with nothing usable gives "?". The bold 𝐀 takes two
// QChars, so cutting by single QChar would split it.
TEST(AvatarRulesTest, Initials) {
    const QList<std::pair<QString, QString>> cases = {
        {QStringLiteral("  анна   мария  петрова "), QStringLiteral("АМ")},
        {QStringLiteral("(Вася)"), QStringLiteral("В")},
        {QStringLiteral("42 отдел"), QStringLiteral("4О")},
        {QStringLiteral("- -- —"), QStringLiteral("?")},
        {QString(), QStringLiteral("?")},
        {QStringLiteral("<b>x</b>"), QStringLiteral("B")},
        {QStringLiteral("𝐀lpha beta"), QStringLiteral("𝐀B")},
        {QStringLiteral("— ёжик"), QStringLiteral("Ё")},
    };
    for (const auto &[name, initials] : cases) {
        EXPECT_EQ(Avatar::initials(name), initials) << name.toStdString();
    }
}

// The pair is the size of the remainder by seven: -9 gives 2, and kMin, whose magnitude is 2^63,
// gives 1. Negating kMin before taking the remainder would overflow.
TEST(AvatarRulesTest, ColourPairsAndGroupIds) {
    const QList<std::pair<qint64, int>> pairs = {{-9, 2}, {0, 0}, {7, 0}, {9, 2}, {kMin, 1}, {kMax, 0}};
    for (const auto &[id, pair] : pairs) {
        EXPECT_EQ(Avatar::pairOf(id), pair) << id;
    }
    EXPECT_EQ(Avatar::gradientOf(0).first, 0xFFFF885E);
    EXPECT_EQ(Avatar::gradientOf(-9).second, 0xFF665FFF);
    // A group's id is moved up by a million. Near the top of the range the sum stops at kMax
    // instead of wrapping, and a negative id moves by the same amount.
    EXPECT_EQ(groupAvatarId(5), 1'000'005);
    EXPECT_EQ(groupAvatarId(kMax - 10), kMax);
    EXPECT_EQ(groupAvatarId(kMin), kMin + 1'000'000);
}

TEST(SavedMessagesTest, OnlyTheDirectChatWithMyself) {
    ChatDto direct;
    direct.kind = QStringLiteral("direct");
    // The peer must hold a value before its id can be set through the arrow.
    direct.peer = UserPublic{};
    direct.peer->id = 7;
    ChatDto group;
    group.kind = QStringLiteral("group");
    group.memberIds = {7};
    ChatDto noPeer;
    noPeer.kind = QStringLiteral("direct");
    EXPECT_TRUE(isSavedMessages(direct, 7));
    EXPECT_FALSE(isSavedMessages(direct, 8));
    EXPECT_FALSE(isSavedMessages(group, 7));
    // My id is 0 here so that a missing peer read as id zero would wrongly match.
    EXPECT_FALSE(isSavedMessages(noPeer, 0));
    EXPECT_FALSE(isSavedMessages(std::nullopt, 7));
}

// The sink and the switch are static and outlive the test, so both are put back before it ends.
// The sink also holds a reference to the local list.
TEST(HapticsTest, FourKindsReachTheSinkOnlyWhileOn) {
    QList<HapticKind> felt;
    Haptics::setSink([&felt](HapticKind kind) { felt.append(kind); });
    Haptics::light();
    Haptics::medium();
    Haptics::heavy();
    Haptics::selection();
    Haptics::setEnabled(false);
    Haptics::light();
    Haptics::selection();
    Haptics::setEnabled(true);
    Haptics::setSink({});
    // With the sink taken off this call must do nothing, so the list below holds just one heavy.
    Haptics::heavy();
    EXPECT_EQ(felt, (QList<HapticKind>{HapticKind::light, HapticKind::medium, HapticKind::heavy,
                                       HapticKind::selection}));
}

// The repeated true is swallowed, which leaves two notices for three calls. The last call also
// turns reduced motion off again for later tests.
TEST(MotionSwitchTest, TellsEachChangeOnce) {
    QSignalSpy told(&Animation::motionSwitch(), &MotionSwitch::changed);
    Animation::setReducedMotion(true);
    Animation::setReducedMotion(true);
    Animation::setReducedMotion(false);
    ASSERT_EQ(told.size(), 2);
    EXPECT_EQ(told[0][0].toBool(), true);
    EXPECT_EQ(told[1][0].toBool(), false);
}

TEST(DownloadAppBannerTest, TakesNoRoom) {
    DownloadAppBanner banner;
    banner.show();
    // Read after show(), because Qt may give an unsized top-level widget a size while showing it.
    EXPECT_EQ(banner.size(), QSize(0, 0));
}

} // namespace
} // namespace tazu
