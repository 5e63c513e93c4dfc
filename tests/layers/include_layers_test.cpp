/*
 * Checks the layer rules in three ways. Tables of paths and lines go straight to placeOf,
 * brokenRule and brokenTextRule, with no file behind them. Small trees written to a temporary
 * folder run the whole walk of breachesIn and unitCyclesIn. The last two tests turn the same
 * functions on the program's own sources, so a new include that breaks a rule or closes a cycle
 * fails here.
 */
#include "layers/include_layers.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>

namespace tazu::test {
namespace {

namespace fs = std::filesystem;

// One breach per line, so that a failed check shows what to mend.
std::string lines(const std::vector<Breach> &breaches) {
    std::string text;
    for (const Breach &breach : breaches) {
        text += breach.rule + ": " + breach.include + "\n";
    }
    return text;
}

// A source tree of one test's own.
struct ScratchTree final {
    // Removes the folder when the object goes, so the tree must live until the scan is over.
    QTemporaryDir dir;

    [[nodiscard]] fs::path root() const { return dir.path().toStdString(); }
    void write(const std::string &path, const std::string &text) const {
        // An output stream creates the file but not its folders.
        fs::create_directories((root() / path).parent_path());
        // The temporary stream closes at the end of the statement, so the text is on disk before a
        // scan reads it.
        std::ofstream(root() / path) << text;
    }
};

// The paths are only split into parts and need not exist.
TEST(IncludeLayers, EachIncludeIsJudgedByTheLayersOfBothEnds) {
    struct Case {
        const char *from;
        const char *to;
        const char *rule;
    };
    // A null rule means the include is allowed. Besides each layer's limits, the rows cover the
    // cases that depend on order: widgets including root get the widgets text and not that of the
    // ui base, a gallery folder under chat may include root, and lock may not include rtc,
    // although both have rank 2.
    const Case cases[] = {
        {"src/util/error.h", "src/crypto/bytes.h", nullptr},
        {"src/util/error.h", "src/app/prefs.h", "core includes client, ui or server"},
        {"src/protocol/j.h", "server/hub.h", "core includes client, ui or server"},
        {"server/realtime/hub.cpp", "src/protocol/j.h", nullptr},
        {"server/realtime/hub.cpp", "src/app/net/api.h", "server includes client or ui"},
        {"src/app/net/api.cpp", "src/util/error.h", nullptr},
        {"src/app/look/appearance.cpp", "src/app/ui/kit/theme_manager.h", "client includes ui"},
        {"src/app/ui/kit/button.cpp", "src/app/ui/widgets/avatar.h", nullptr},
        {"src/app/ui/widgets/avatar.cpp", "src/app/ui/profile/profile_view.h", "ui base includes a screen"},
        {"src/app/ui/nav/providers.cpp", "src/app/ui/root/start_up.h", "ui base includes a screen"},
        {"src/app/ui/chat/chat_view.cpp", "src/app/ui/chat/stickers/sticker_panel.h", nullptr},
        {"src/app/ui/chat/chat_view.cpp", "src/app/ui/nav/navigation.h", nullptr},
        {"src/app/ui/chat/chat_view.cpp", "src/app/ui/root/home_shell.h", "screen includes root"},
        {"src/app/ui/chat/chat_view.cpp", "src/app/ui/home/chat_list.h", "screen includes another screen"},
        {"src/app/ui/root/home_pages.cpp", "src/app/ui/chat/chat_view.h", nullptr},
        {"src/shim/mpv.cpp", "src/app/ui/root/start_up.h", nullptr},
        {"src/app/ui/widgets/avatar.cpp", "src/app/ui/nav/providers.h", "widgets include nav or root"},
        {"src/app/ui/widgets/bubble/bubble.cpp", "src/app/ui/root/tazu_app.h", "widgets include nav or root"},
        {"src/app/ui/widgets/avatar.cpp", "src/app/ui/kit/button.h", nullptr},
        {"src/app/ui/chat/gallery/chat_gallery.cpp", "src/app/ui/root/home_shell.h", nullptr},
        {"src/app/ui/kit/gallery/kit_gallery.cpp", "src/app/ui/widgets/avatar.h", nullptr},
        {"src/app/ui/root/home_pages.cpp", "src/app/ui/chat/gallery/chat_samples.h", "a gallery is included"},
        {"src/app/state/chats_model.cpp", "src/app/look/appearance.h", nullptr},
        {"src/app/media/media_service.cpp", "src/app/account/account_context.h", nullptr},
        {"src/app/data/account_book.cpp", "src/app/prefs.h", nullptr},
        {"src/app/look/theme_sharing.cpp", "src/app/state/chats_model.h", "client folder includes one not below it"},
        {"src/app/media/media_service.cpp", "src/app/state/tazu_client.h", "client folder includes one not below it"},
        {"src/app/lock/app_lock.cpp", "src/app/rtc/devices.h", "client folder includes one not below it"},
        {"src/app/prefs.cpp", "src/app/data/account_book.h", "client folder includes one not below it"},
    };
    for (const Case &c : cases) {
        const std::optional<std::string> rule = brokenRule(placeOf(c.from), placeOf(c.to));
        // "none" stands for no rule on both sides, so a failure prints readable text and the two
        // ends of the include.
        EXPECT_EQ(rule.value_or("none"), c.rule ? c.rule : "none") << c.from << " -> " << c.to;
    }
}

// Only the ui may not name a server path; a comment without the quote is no path.
TEST(IncludeLayers, TheUiNamesNoServerPath) {
    struct Case {
        const char *file;
        const char *line;
        bool broken;
    };
    // The gallery row shows that galleries count as ui. The last row has the same kind of quoted
    // path but sits in the client, where it is allowed.
    const Case cases[] = {
        {"src/app/ui/settings/email_block.cpp", R"(const QString kPath = QStringLiteral("/api/me/email");)", true},
        {"src/app/ui/widgets/avatar.cpp", R"(api.get(QStringLiteral("/api/users/") + id))", true},
        {"src/app/ui/chat/gallery/chat_samples.cpp", R"(x("/api/chats"))", true},
        {"src/app/ui/settings/email_block.cpp", "// the server's /api/me", false},
        {"src/app/state/users_model.cpp", R"(const QString kPath = QStringLiteral("/api/users");)", false},
    };
    for (const Case &c : cases) {
        const std::optional<std::string> rule = brokenTextRule(placeOf(c.file), c.line);
        EXPECT_EQ(rule.value_or("none"), c.broken ? "ui names a server path" : "none") << c.file << ": " << c.line;
    }
}

// A new include that breaks a rule is found, with its file and line, and so
// is a server path in the ui; an include that keeps the rules, a system
// header and a gallery's wider one are not.
TEST(IncludeLayers, ANewBreakingIncludeIsFoundInATree) {
    const ScratchTree tree;
    ASSERT_TRUE(tree.dir.isValid());
    // The two headers must exist, as an include is judged only when it resolves to a file.
    tree.write("src/app/ui/home/chat_list.h", "#pragma once\n");
    tree.write("src/app/ui/nav/navigation.h", "#pragma once\n");
    tree.write("src/app/ui/chat/chat_view.cpp",
               "#include \"app/ui/nav/navigation.h\"\n#include <QWidget>\n#include \"app/ui/home/chat_list.h\"\n");
    // The same header that is a breach for chat_view.cpp is allowed from a gallery.
    tree.write("src/app/ui/chat/gallery/chat_gallery.cpp", "#include \"app/ui/home/chat_list.h\"\n");
    // The path stands on the second line, so the expected place ends in ":2".
    tree.write("src/app/ui/chat/readers.cpp", "// readers\nconst auto path = QStringLiteral(\"/api/chats\");\n");
    const std::vector<Breach> found = breachesIn(tree.root());
    // Stops the test here on a wrong count, since the lines below index both entries.
    ASSERT_EQ(found.size(), 2U) << lines(found);
    // The order is that of the sorted include text: "chat_view.cpp" comes before "readers.cpp". A
    // breach by text has no arrow, as there is no target.
    EXPECT_EQ(found[0].include, "src/app/ui/chat/chat_view.cpp:3 -> src/app/ui/home/chat_list.h");
    EXPECT_EQ(found[0].rule, "screen includes another screen");
    EXPECT_EQ(found[1].include, "src/app/ui/chat/readers.cpp:2");
    EXPECT_EQ(found[1].rule, "ui names a server path");
}

// Two units that include each other, through a header or a source, form a
// cycle; one that only includes them does not join it.
TEST(IncludeLayers, UnitsThatIncludeEachOtherAreACycle) {
    const ScratchTree tree;
    ASSERT_TRUE(tree.dir.isValid());
    // a.h includes b.h, but b.h includes nothing; the circle closes only through b.cpp, because
    // b.h and b.cpp are one unit.
    tree.write("src/app/net/a.h", "#pragma once\n#include \"app/net/b.h\"\n");
    tree.write("src/app/net/a.cpp", "#include \"app/net/a.h\"\n");
    tree.write("src/app/net/b.h", "#pragma once\n");
    tree.write("src/app/net/b.cpp", "#include \"app/net/b.h\"\n#include \"app/net/a.h\"\n");
    // c points into the cycle and nothing points back, so it must be absent from the group.
    tree.write("src/app/net/c.cpp", "#include \"app/net/a.h\"\n");
    const std::vector<std::vector<std::string>> expected{{"src/app/net/a", "src/app/net/b"}};
    EXPECT_EQ(unitCyclesIn(tree.root()), expected);
}

TEST(IncludeLayers, NoTwoUnitsOfTheProgramIncludeEachOther) {
    // Compared with an empty list instead of asking empty(), so a failure prints the units of each
    // cycle.
    EXPECT_EQ(unitCyclesIn(TAZU_SOURCE_DIR), std::vector<std::vector<std::string>>{});
}

TEST(IncludeLayers, TheProgramKeepsEveryRule) {
    // Reads the real src/ and server/ folders, so the result depends on the sources as they are
    // when the test runs, not when it was built.
    const std::vector<Breach> found = breachesIn(TAZU_SOURCE_DIR);
    EXPECT_TRUE(found.empty()) << lines(found);
}

} // namespace
} // namespace tazu::test
