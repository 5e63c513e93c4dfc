#include "layers/include_layers.h"

#include <algorithm>
#include <array>
#include <fstream>

namespace tazu::test {

namespace {

namespace fs = std::filesystem;

std::vector<std::string> partsOf(std::string_view path) {
    std::vector<std::string> parts;
    for (const auto &part : fs::path(path)) {
        parts.push_back(part.string());
    }
    return parts;
}

bool isUiBase(const std::string &room) {
    static constexpr std::array kBase{"kit", "widgets", "nav", "theme"};
    return std::ranges::find(kBase, room) != kBase.end();
}

std::optional<std::string> resolve(const fs::path &root, const fs::path &including, const std::string &target) {
    for (const fs::path &base : {root / "src", including.parent_path(), root}) {
        const fs::path candidate = (base / target).lexically_normal();
        std::error_code error;
        if (fs::is_regular_file(candidate, error)) {
            return candidate.lexically_relative(root).generic_string();
        }
    }
    return std::nullopt;
}

bool scanned(const std::string &relative) {
    const bool source = relative.ends_with(".h") || relative.ends_with(".cpp");
    return source && relative.find("/gallery/") == std::string::npos &&
           relative.find("/generator/") == std::string::npos;
}

// The quoted name of an `#include "..."` line, none for any other line.
std::optional<std::string> quotedInclude(std::string_view line) {
    const auto skipBlanks = [&line] {
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            line.remove_prefix(1);
        }
    };
    skipBlanks();
    if (!line.starts_with('#')) {
        return std::nullopt;
    }
    line.remove_prefix(1);
    skipBlanks();
    if (!line.starts_with("include")) {
        return std::nullopt;
    }
    line.remove_prefix(7);
    skipBlanks();
    if (!line.starts_with('"')) {
        return std::nullopt;
    }
    line.remove_prefix(1);
    const size_t end = line.find('"');
    if (end == std::string_view::npos || end == 0) {
        return std::nullopt;
    }
    return std::string(line.substr(0, end));
}

} // namespace

Place placeOf(std::string_view path) {
    const std::vector<std::string> parts = partsOf(path);
    if (parts.empty()) {
        return {};
    }
    if (parts[0] == "server") {
        return {Layer::server, "server"};
    }
    if (parts[0] != "src" || parts.size() < 2) {
        return {};
    }
    const std::string &top = parts[1];
    if (top == "util" || top == "protocol" || top == "crypto" || top == "e2e") {
        return {Layer::core, top};
    }
    if (top == "shim") {
        return {Layer::shim, top};
    }
    if (top != "app") {
        return {};
    }
    if (parts.size() >= 4 && parts[2] == "ui") {
        const std::string &room = parts[3];
        if (room == "root") {
            return {Layer::root, room};
        }
        return {isUiBase(room) ? Layer::uiBase : Layer::screen, room};
    }
    return {Layer::client, parts.size() >= 4 ? parts[2] : "app"};
}

std::optional<std::string> brokenRule(const Place &from, const Place &to) {
    switch (from.layer) {
    case Layer::core:
        if (to.layer != Layer::core) {
            return "core includes client, ui or server";
        }
        break;
    case Layer::server:
        if (to.layer != Layer::core && to.layer != Layer::server) {
            return "server includes client or ui";
        }
        break;
    case Layer::client:
        if (to.layer == Layer::uiBase || to.layer == Layer::screen || to.layer == Layer::root) {
            return "client includes ui";
        }
        break;
    case Layer::uiBase:
        if (to.layer == Layer::screen || to.layer == Layer::root) {
            return "ui base includes a screen";
        }
        break;
    case Layer::screen:
        if (to.layer == Layer::root) {
            return "screen includes root";
        }
        if (to.layer == Layer::screen && to.room != from.room) {
            return "screen includes another screen";
        }
        break;
    case Layer::none:
    case Layer::shim:
    case Layer::root:
        break;
    }
    return std::nullopt;
}

std::vector<Breach> breachesIn(const fs::path &root) {
    std::vector<Breach> breaches;
    for (const char *top : {"src", "server"}) {
        std::error_code error;
        for (fs::recursive_directory_iterator it(root / top, error), end; it != end; it.increment(error)) {
            const std::string relative = it->path().lexically_relative(root).generic_string();
            if (!it->is_regular_file() || !scanned(relative)) {
                continue;
            }
            const Place from = placeOf(relative);
            std::ifstream file(it->path());
            std::string line;
            for (int number = 1; std::getline(file, line); ++number) {
                const std::optional<std::string> name = quotedInclude(line);
                if (!name) {
                    continue;
                }
                const std::optional<std::string> target = resolve(root, it->path(), *name);
                if (!target) {
                    continue;
                }
                if (auto rule = brokenRule(from, placeOf(*target))) {
                    breaches.push_back({relative + ":" + std::to_string(number) + " -> " + *target, std::move(*rule)});
                }
            }
        }
    }
    std::ranges::sort(breaches, {}, &Breach::include);
    return breaches;
}

} // namespace tazu::test
