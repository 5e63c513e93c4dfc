#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tazu::test {

// A name that a source file keeps to itself: defined in an unnamed
// namespace, declared static or const at namespace scope. Sources of one
// folder share a compile batch, so two of them defining one such name break
// the build once a move puts them in the same batch.
struct LocalName final {
    std::string name;
    // How uses tell it apart from another of its name: "= <text>" for an
    // alias (`using X = ...;`, `namespace x = ...;`), which may repeat as
    // the same text, "(<parameter types>)" for a function, which may be
    // overloaded; empty for the others.
    std::string shape;

    friend bool operator==(const LocalName &, const LocalName &) = default;
};

// The file-local names the C++ text defines, each once, in order of
// appearance. Members, locals, forward-declared types and macro invocations
// (test cases, Qt's declarations) are not among them.
[[nodiscard]] std::vector<LocalName> localNamesOf(std::string_view source);

struct LocalClash final {
    // "src/app/ui/chat: kTitle in chat_header.cpp and chat_view.cpp"
    std::string text;
};

// Every file-local name that two sources of one folder compiled in batches
// of one target both define. `batched` lists those sources one a line,
// "<target> <path from root>", as the build writes it.
[[nodiscard]] std::vector<LocalClash> localClashesIn(const std::filesystem::path &root, std::string_view batched);

} // namespace tazu::test
