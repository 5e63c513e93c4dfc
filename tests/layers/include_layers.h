#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tazu::test {

// Where a source file sits among the program's layers, from the bottom:
// core (util, protocol, crypto, e2e), client (src/app outside ui/), the ui
// base (ui/kit, ui/widgets, ui/nav, ui/theme), the screens (every other
// folder under ui/ but root), root (ui/root) and beside them the server,
// which uses only core. The shim and files outside src/ and server/ have
// no layer.
enum class Layer { none, core, shim, client, uiBase, screen, root, server };

struct Place final {
    Layer layer = Layer::none;
    // The folder that makes a screen one: "chat" for src/app/ui/chat/...
    std::string room;
};

// For a path relative to the project's root, "src/app/ui/chat/chat_view.h".
[[nodiscard]] Place placeOf(std::string_view path);

// The rule an include from `from` to `to` breaks, none when it keeps them.
[[nodiscard]] std::optional<std::string> brokenRule(const Place &from, const Place &to);

struct Breach final {
    // "src/app/ui/chat/chat_view.cpp:12 -> src/app/ui/home/chat_face.h"
    std::string include;
    std::string rule;
};

// Every `#include "..."` under src/ and server/ of the tree at `root` that
// breaks a rule, development galleries and generators left out. An include
// is looked for under src/, beside the including file and at the root.
[[nodiscard]] std::vector<Breach> breachesIn(const std::filesystem::path &root);

} // namespace tazu::test
