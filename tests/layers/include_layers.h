#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tazu::test {

// Where a source file sits among the program's layers, from the bottom:
// core (util, protocol, crypto, e2e), client (src/app outside ui/), the ui
// base (ui/kit, ui/widgets, ui/nav), the screens (every other folder under
// ui/ but root), root (ui/root), the development galleries on top (any
// gallery/ folder under ui/) and beside them the server, which uses only
// core. The shim and files outside src/ and server/ have no layer.
enum class Layer { none, core, shim, client, uiBase, screen, root, gallery, server };

struct Place final {
    Layer layer = Layer::none;
    // The folder that makes a screen one: "chat" for src/app/ui/chat/...;
    // inside the client its folder: "state" for src/app/state/..., "app"
    // for the files directly in src/app.
    std::string room;
};

// Inside the client a folder includes only folders of a lower rank, so no
// two include each other: the files directly in src/app at the bottom, then
// data, net, host and what the models read of the account; media, update,
// rtc, lock; look; sound; state; p2p and calls; notify on top. None for a
// folder the order does not know.
[[nodiscard]] std::optional<int> clientRank(std::string_view room);

// For a path relative to the project's root, "src/app/ui/chat/chat_view.h".
[[nodiscard]] Place placeOf(std::string_view path);

// The rule an include from `from` to `to` breaks, none when it keeps them.
[[nodiscard]] std::optional<std::string> brokenRule(const Place &from, const Place &to);

struct Breach final {
    // "src/app/ui/chat/chat_view.cpp:12 -> src/app/ui/home/chat_face.h", or
    // only the file and line for a text rule
    std::string include;
    std::string rule;
};

// The rule a line of a file breaks by its text, none when it keeps them:
// server paths belong to the client's models, never to the widgets.
[[nodiscard]] std::optional<std::string> brokenTextRule(const Place &file, std::string_view line);

// Every `#include "..."` under src/ and server/ of the tree at `root` that
// breaks a rule, generators left out, and every line of the ui that names a
// server path ("src/app/ui/chat/menu/readers.cpp:86"). An include is looked
// for under src/, beside the including file and at the root.
[[nodiscard]] std::vector<Breach> breachesIn(const std::filesystem::path &root);

// The groups of units that include each other in a circle, each sorted by
// name; a unit is a .cpp with its .h ("src/app/net/api"). Read as
// breachesIn reads the tree.
[[nodiscard]] std::vector<std::vector<std::string>> unitCyclesIn(const std::filesystem::path &root);

} // namespace tazu::test
