/*
 * Reads the quoted includes of a source tree and judges each by the folders at its two ends.
 * scanTree walks the files and hands each line, with the file its include resolves to, to a
 * visitor. breachesIn turns the paths into places with placeOf and asks brokenTextRule and
 * brokenRule. unitCyclesIn folds the same includes into a graph of units and lets CycleFinder
 * search it. Only the walk and the lookup touch the disk; the rules work on path strings and line
 * text alone.
 */
#include "layers/include_layers.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <map>
#include <set>

namespace tazu::test {

namespace {

namespace fs = std::filesystem;

// One part per folder plus the file name, so "src/app/prefs.h" gives three parts. placeOf counts
// on this when it compares sizes.
std::vector<std::string> partsOf(std::string_view path) {
    std::vector<std::string> parts;
    for (const auto &part : fs::path(path)) {
        parts.push_back(part.string());
    }
    return parts;
}

bool isUiBase(const std::string &room) {
    static constexpr std::array kBase{"kit", "widgets", "nav"};
    return std::ranges::find(kBase, room) != kBase.end();
}

// Galleries count as ui too, so the text rule on server paths holds for them as well.
bool isUi(Layer layer) {
    return layer == Layer::uiBase || layer == Layer::screen || layer == Layer::root || layer == Layer::gallery;
}

// Equal ranks break the order too: lock and rtc both have 2, so neither may include the other.
// Files of one room may include each other freely, and a room without a rank is not judged at all.
std::optional<std::string> clientOrderBroken(const Place &from, const Place &to) {
    const std::optional<int> fromRank = clientRank(from.room);
    const std::optional<int> toRank = clientRank(to.room);
    if (from.room != to.room && fromRank && toRank && *toRank >= *fromRank) {
        return "client folder includes one not below it";
    }
    return std::nullopt;
}

// The first base that has the file wins. The result is normalized and relative to the root, so
// "../net/b.h" written in src/app/state becomes "src/app/net/b.h"; placeOf and unitOf need that
// one spelling for each file.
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
    return source && relative.find("/generator/") == std::string::npos;
}

// The quoted name of an `#include "..."` line, none for any other line.
std::optional<std::string> quotedInclude(std::string_view line) {
    // Shortens the view it captured by reference. It runs before the hash, after it and before the
    // quote, so `  #  include "a.h"` is read as well.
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
    // The length of "include".
    line.remove_prefix(7);
    skipBlanks();
    if (!line.starts_with('"')) {
        return std::nullopt;
    }
    line.remove_prefix(1);
    const size_t end = line.find('"');
    // An unclosed or empty name counts as no include.
    if (end == std::string_view::npos || end == 0) {
        return std::nullopt;
    }
    return std::string(line.substr(0, end));
}

using LineVisitor = std::function<void(const std::string &relative, int number, const std::string &line,
                                       const std::optional<std::string> &target)>;

// Every line of every source under src/ and server/, with the file an
// `#include "..."` on it names, none for other lines and names not found.
void scanTree(const fs::path &root, const LineVisitor &visit) {
    for (const char *top : {"src", "server"}) {
        std::error_code error;
        // With an error code, a missing folder yields the end iterator instead of an exception, so
        // a tree without server/ is still scanned for src/.
        for (fs::recursive_directory_iterator it(root / top, error), end; it != end; it.increment(error)) {
            const std::string relative = it->path().lexically_relative(root).generic_string();
            if (!it->is_regular_file() || !scanned(relative)) {
                continue;
            }
            std::ifstream file(it->path());
            std::string line;
            for (int number = 1; std::getline(file, line); ++number) {
                const std::optional<std::string> name = quotedInclude(line);
                // An include that resolves to no file in the tree reaches the visitor as none,
                // just like a line without an include.
                visit(relative, number, line, name ? resolve(root, it->path(), *name) : std::nullopt);
            }
        }
    }
}

// "src/app/net/api" for src/app/net/api.h and src/app/net/api.cpp.
std::string unitOf(const std::string &relative) {
    return fs::path(relative).replace_extension().generic_string();
}

// Tarjan's walk: the groups of more than one unit that reach each other.
class CycleFinder final {
public:
    // Keeps only a reference, so the map must outlive the finder.
    explicit CycleFinder(const std::map<std::string, std::set<std::string>> &edges) : _edges(edges) {}

    // Starts from each unit not yet reached, as the graph may fall into separate pieces. The
    // result is moved out, so call it once per finder.
    std::vector<std::vector<std::string>> groups() {
        for (const auto &[unit, targets] : _edges) {
            if (!_index.contains(unit)) {
                visit(unit);
            }
        }
        return std::move(_groups);
    }

private:
    // _index is the order of first visit, _low the smallest index known to be reachable on the
    // stack. With a -> b, b -> a and c -> a: a gets 0 and b gets 1, then b sees a on the stack and
    // its low falls to 0. Back in a, low equals index, so b and a are popped as one group. c gets
    // 2, finds a already off the stack and stays alone.
    void visit(const std::string &unit) {
        _index[unit] = _low[unit] = _next++;
        _stack.push_back(unit);
        _onStack.insert(unit);
        // A unit that is only included has no entry of its own in the map.
        if (const auto found = _edges.find(unit); found != _edges.end()) {
            for (const std::string &target : found->second) {
                if (!_index.contains(target)) {
                    visit(target);
                    _low[unit] = std::min(_low[unit], _low[target]);
                } else if (_onStack.contains(target)) {
                    // A target off the stack belongs to a group already closed and must not lower
                    // this unit's value.
                    _low[unit] = std::min(_low[unit], _index[target]);
                }
            }
        }
        // A lower value means the group began at an earlier unit; this one waits on the stack
        // until that unit closes the group.
        if (_low[unit] != _index[unit]) {
            return;
        }
        std::vector<std::string> group;
        std::string member;
        do {
            member = _stack.back();
            _stack.pop_back();
            _onStack.erase(member);
            group.push_back(member);
        } while (member != unit);
        // A unit alone is no cycle.
        if (group.size() > 1) {
            std::ranges::sort(group);
            _groups.push_back(std::move(group));
        }
    }

    const std::map<std::string, std::set<std::string>> &_edges;
    std::map<std::string, int> _index;
    std::map<std::string, int> _low;
    std::set<std::string> _onStack;
    std::vector<std::string> _stack;
    std::vector<std::vector<std::string>> _groups;
    int _next = 0;
};

// The finder lives until the end of this expression, within the life of `edges`.
std::vector<std::vector<std::string>> stronglyConnected(const std::map<std::string, std::set<std::string>> &edges) {
    return CycleFinder(edges).groups();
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
        // Asked before the room, so src/app/ui/chat/gallery/chat_gallery.cpp is a gallery and not
        // part of the chat screen. A whole part must match; "gallery" inside a file name is not
        // enough.
        if (std::ranges::find(parts, "gallery") != parts.end()) {
            return {Layer::gallery, room};
        }
        if (room == "root") {
            return {Layer::root, room};
        }
        return {isUiBase(room) ? Layer::uiBase : Layer::screen, room};
    }
    // Three parts mean a file directly in src/app, such as src/app/prefs.h; with four or more, the
    // third is the folder.
    return {Layer::client, parts.size() >= 4 ? parts[2] : "app"};
}

std::optional<int> clientRank(std::string_view room) {
    struct Rank {
        std::string_view room;
        int rank;
    };
    // Only the comparison of ranks matters, not their distance. A new client folder needs an entry
    // here, or its includes go unjudged by clientOrderBroken.
    static constexpr std::array kRanks{
        Rank{"app", 0},    Rank{"data", 1},   Rank{"net", 1},   Rank{"host", 1},  Rank{"account", 1},
        Rank{"media", 2},  Rank{"update", 2}, Rank{"rtc", 2},   Rank{"lock", 2},  Rank{"look", 3},
        Rank{"sound", 4},  Rank{"state", 5},  Rank{"p2p", 6},   Rank{"calls", 6}, Rank{"notify", 7},
    };
    const auto *found = std::ranges::find(kRanks, room, &Rank::room);
    return found == kRanks.end() ? std::nullopt : std::optional<int>(found->rank);
}

// Returns the first rule broken, so the order of the checks decides which text is reported.
std::optional<std::string> brokenRule(const Place &from, const Place &to) {
    if (to.layer == Layer::gallery && from.layer != Layer::gallery && from.layer != Layer::none) {
        return "a gallery is included";
    }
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
        if (isUi(to.layer)) {
            return "client includes ui";
        }
        if (to.layer == Layer::client) {
            return clientOrderBroken(from, to);
        }
        break;
    case Layer::uiBase:
        // Stands before the general check below, so that widgets including root get this narrower
        // text.
        if (from.room == "widgets" && (to.room == "nav" || to.layer == Layer::root)) {
            return "widgets include nav or root";
        }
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
    // These may include every layer, but for the gallery check above, which still holds for shim
    // and root.
    case Layer::none:
    case Layer::shim:
    case Layer::root:
    case Layer::gallery:
        break;
    }
    return std::nullopt;
}

// The opening quote is part of the search, so a path mentioned bare in a comment does not match.
std::optional<std::string> brokenTextRule(const Place &file, std::string_view line) {
    if (isUi(file.layer) && line.find("\"/api/") != std::string_view::npos) {
        return "ui names a server path";
    }
    return std::nullopt;
}

std::vector<Breach> breachesIn(const fs::path &root) {
    std::vector<Breach> breaches;
    std::string file;
    Place from;
    scanTree(root, [&](const std::string &relative, int number, const std::string &line,
                       const std::optional<std::string> &target) {
        // scanTree gives the lines of one file in a run, so the place is worked out once per file.
        if (relative != file) {
            file = relative;
            from = placeOf(relative);
        }
        const auto where = [&] { return relative + ":" + std::to_string(number); };
        if (auto rule = brokenTextRule(from, line)) {
            breaches.push_back({where(), std::move(*rule)});
        }
        // The text rule has to come before this return, as most lines it judges carry no include.
        if (!target) {
            return;
        }
        if (auto rule = brokenRule(from, placeOf(*target))) {
            breaches.push_back({where() + " -> " + *target, std::move(*rule)});
        }
    });
    // Directory order is not fixed, so sorting makes the report stable. It compares text: line
    // ":10" comes before line ":3" of the same file.
    std::ranges::sort(breaches, {}, &Breach::include);
    return breaches;
}

std::vector<std::vector<std::string>> unitCyclesIn(const fs::path &root) {
    std::map<std::string, std::set<std::string>> edges;
    scanTree(root, [&edges](const std::string &relative, int, const std::string &,
                            const std::optional<std::string> &target) {
        if (!target) {
            return;
        }
        const std::string unit = unitOf(relative);
        // A .cpp that includes its own header stays within one unit and adds no edge.
        if (std::string to = unitOf(*target); to != unit) {
            edges[unit].insert(std::move(to));
        }
    });
    return stronglyConnected(edges);
}

} // namespace tazu::test
