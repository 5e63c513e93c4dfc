#include "layers/include_layers.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>

namespace tazu::test {
namespace {

namespace fs = std::filesystem;

std::string lines(const std::vector<Breach> &breaches) {
    std::string text;
    for (const Breach &breach : breaches) {
        text += breach.rule + ": " + breach.include + "\n";
    }
    return text;
}

TEST(IncludeLayers, EachIncludeIsJudgedByTheLayersOfBothEnds) {
    struct Case {
        const char *from;
        const char *to;
        const char *rule;
    };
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
    };
    for (const Case &c : cases) {
        const std::optional<std::string> rule = brokenRule(placeOf(c.from), placeOf(c.to));
        EXPECT_EQ(rule.value_or("none"), c.rule ? c.rule : "none") << c.from << " -> " << c.to;
    }
}

// A new include that breaks a rule is found, with its file and line; one
// that keeps the rules, a system header and a gallery's are not.
TEST(IncludeLayers, ANewBreakingIncludeIsFoundInATree) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path root = dir.path().toStdString();
    const auto write = [&root](const std::string &path, const std::string &text) {
        fs::create_directories((root / path).parent_path());
        std::ofstream(root / path) << text;
    };
    write("src/app/ui/home/chat_list.h", "#pragma once\n");
    write("src/app/ui/nav/navigation.h", "#pragma once\n");
    write("src/app/ui/chat/chat_view.cpp",
          "#include \"app/ui/nav/navigation.h\"\n#include <QWidget>\n#include \"app/ui/home/chat_list.h\"\n");
    write("src/app/ui/chat/gallery/chat_gallery.cpp", "#include \"app/ui/home/chat_list.h\"\n");
    const std::vector<Breach> found = breachesIn(root);
    ASSERT_EQ(found.size(), 1U) << lines(found);
    EXPECT_EQ(found[0].include, "src/app/ui/chat/chat_view.cpp:3 -> src/app/ui/home/chat_list.h");
    EXPECT_EQ(found[0].rule, "screen includes another screen");
}

TEST(IncludeLayers, TheProgramKeepsEveryRule) {
    const std::vector<Breach> found = breachesIn(TAZU_SOURCE_DIR);
    EXPECT_TRUE(found.empty()) << lines(found);
}

} // namespace
} // namespace tazu::test
