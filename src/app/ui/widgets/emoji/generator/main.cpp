// Writes the picker's emoji table as C++ source from the Unicode emoji test
// file, the Russian CLDR annotations and our own for emoji newer than them:
//   tazu-emoji-gen <emoji-test.txt> <annotations/ru.xml> <annotationsDerived/ru.xml> <own ru.xml> <licence>
//                  <out.cpp>
// Any line it cannot read stops the build with the file and line, so a
// changed data package never gives an empty picker.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string &file, std::size_t line, const std::string &why) {
    throw Failure(file + ":" + std::to_string(line) + ": " + why);
}

std::vector<std::string> readLines(const std::string &path) {
    std::ifstream in(path);
    if (!in) {
        throw Failure(path + ": cannot be read (scripts/install-deps.sh installs it)");
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string trim(const std::string &s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

bool startsWith(const std::string &s, const std::string &prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

std::string utf8(std::uint32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
    return out;
}

// The key CLDR files emoji under: the text without variation selectors.
std::string lookupKey(const std::string &text) {
    std::string key;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 3, "\xEF\xB8\x8F") == 0 || text.compare(i, 3, "\xEF\xB8\x8E") == 0) {
            i += 2;
            continue;
        }
        key += text[i];
    }
    return key;
}

// The eight categories, in the order the picker shows them.
int categoryOf(const std::string &group) {
    static const std::map<std::string, int> groups = {
        {"Smileys & Emotion", 0}, {"People & Body", 0}, {"Animals & Nature", 1}, {"Food & Drink", 2},
        {"Activities", 3},        {"Travel & Places", 4}, {"Objects", 5},        {"Symbols", 6},
        {"Flags", 7},             {"Component", -1}};
    const auto it = groups.find(group);
    return it == groups.end() ? -2 : it->second;
}

struct Line {
    std::string text;
    std::string name;
    int category = 0;
    bool toned = false;
    std::size_t lineNo = 0;
};

std::vector<Line> readEmojiTest(const std::string &path) {
    const std::vector<std::string> lines = readLines(path);
    std::vector<Line> out;
    int category = -2;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t no = i + 1;
        const std::string line = trim(lines[i]);
        if (line.empty()) {
            continue;
        }
        if (startsWith(line, "# group:")) {
            category = categoryOf(trim(line.substr(8)));
            if (category == -2) {
                fail(path, no, "unknown group");
            }
            continue;
        }
        if (line[0] == '#') {
            continue;
        }
        const auto semi = line.find(';');
        const auto hash = line.find('#');
        if (semi == std::string::npos || hash == std::string::npos || hash < semi) {
            fail(path, no, "not a \"code points ; status # emoji name\" line");
        }
        const std::string status = trim(line.substr(semi + 1, hash - semi - 1));
        if (status != "fully-qualified" && status != "minimally-qualified" && status != "unqualified" &&
            status != "component") {
            fail(path, no, "unknown status \"" + status + "\"");
        }
        if (category == -2) {
            fail(path, no, "emoji before any group");
        }
        Line entry;
        entry.lineNo = no;
        entry.category = category;
        std::istringstream points(line.substr(0, semi));
        for (std::string hex; points >> hex;) {
            std::size_t used = 0;
            unsigned long cp = 0;
            try {
                cp = std::stoul(hex, &used, 16);
            } catch (const std::exception &) {
                used = 0;
            }
            if (used != hex.size() || cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
                fail(path, no, "bad code point \"" + hex + "\"");
            }
            entry.toned = entry.toned || (cp >= 0x1F3FB && cp <= 0x1F3FF);
            entry.text += utf8(std::uint32_t(cp));
        }
        if (entry.text.empty()) {
            fail(path, no, "no code points");
        }
        // "# 😀 E1.0 grinning face": the name follows the version.
        const std::string comment = line.substr(hash + 1);
        const auto version = comment.find(" E");
        const auto nameAt = version == std::string::npos ? std::string::npos : comment.find(' ', version + 2);
        if (nameAt == std::string::npos) {
            fail(path, no, "no emoji name");
        }
        entry.name = trim(comment.substr(nameAt + 1));
        if (entry.name.empty()) {
            fail(path, no, "no emoji name");
        }
        if (status == "fully-qualified" && category >= 0) {
            out.push_back(entry);
        }
    }
    if (out.empty()) {
        throw Failure(path + ": no fully-qualified emoji");
    }
    return out;
}

std::string unescapeXml(const std::string &s, const std::string &file, std::size_t no) {
    static const std::map<std::string, std::string> entities = {
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}};
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        const auto end = s.find(';', i);
        const auto it = end == std::string::npos ? entities.end() : entities.find(s.substr(i, end - i + 1));
        if (it == entities.end()) {
            fail(file, no, "unknown XML entity");
        }
        out += it->second;
        i = end;
    }
    return out;
}

struct Words {
    std::string name;
    std::string keywords;
};

// Fills `words` from one annotations file; entries already there win.
void readAnnotations(const std::string &path, std::map<std::string, Words> &words) {
    const std::vector<std::string> lines = readLines(path);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t no = i + 1;
        const std::string line = trim(lines[i]);
        if (!startsWith(line, "<annotation ")) {
            continue;
        }
        const std::string cpOpen = "cp=\"";
        const auto cpAt = line.find(cpOpen);
        const auto cpEnd = cpAt == std::string::npos ? cpAt : line.find('"', cpAt + cpOpen.size());
        const auto textAt = cpEnd == std::string::npos ? cpEnd : line.find('>', cpEnd);
        const auto textEnd = line.rfind("</annotation>");
        if (cpEnd == std::string::npos || textAt == std::string::npos || textEnd == std::string::npos ||
            textEnd < textAt) {
            fail(path, no, "not an <annotation cp=\"…\">…</annotation> line");
        }
        const std::string attributes = line.substr(cpEnd + 1, textAt - cpEnd - 1);
        const bool tts = attributes.find("type=\"tts\"") != std::string::npos;
        const std::string key = lookupKey(unescapeXml(line.substr(cpAt + cpOpen.size(), cpEnd - cpAt - cpOpen.size()), path, no));
        const std::string text = trim(unescapeXml(line.substr(textAt + 1, textEnd - textAt - 1), path, no));
        if (text.empty() || text == "\xE2\x86\x91\xE2\x86\x91\xE2\x86\x91") { // "↑↑↑": inherited, nothing here
            continue;
        }
        std::string &slot = tts ? words[key].name : words[key].keywords;
        if (slot.empty()) {
            slot = text;
        }
    }
}

// "man: medium skin tone, beard" -> "man: beard"; "thumbs up: dark skin tone" -> "thumbs up".
std::string withoutTones(const std::string &name) {
    const auto colon = name.find(": ");
    if (colon == std::string::npos) {
        return name;
    }
    std::string kept;
    std::istringstream parts(name.substr(colon + 2));
    for (std::string part; std::getline(parts, part, ',');) {
        part = trim(part);
        const std::string tone = "skin tone";
        if (part.size() >= tone.size() && part.compare(part.size() - tone.size(), tone.size(), tone) == 0) {
            continue;
        }
        kept += (kept.empty() ? "" : ", ") + part;
    }
    return kept.empty() ? name.substr(0, colon) : name.substr(0, colon) + ": " + kept;
}

// A C++ string literal: printable ASCII as is, everything else as octal escapes.
std::string literal(const std::string &s) {
    std::string out = "\"";
    for (const unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
            out += char(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\%03o", c);
            out += escaped;
        }
    }
    return out + "\"";
}

struct Base {
    const Line *line;
    std::vector<const Line *> variants;
};

void write(const std::string &testPath, const std::vector<Line> &lines, const std::map<std::string, Words> &words,
           const std::string &licencePath, const std::string &outPath) {
    std::vector<Base> bases;
    std::map<std::string, std::size_t> baseByName;
    for (const Line &line : lines) {
        if (!line.toned) {
            baseByName.emplace(line.name, bases.size());
            bases.push_back({&line, {}});
        }
    }
    for (const Line &line : lines) {
        if (!line.toned) {
            continue;
        }
        auto it = baseByName.find(withoutTones(line.name));
        if (it == baseByName.end()) {
            // Two-person forms such as "kiss: person, person, …" sit under "kiss".
            it = baseByName.find(line.name.substr(0, line.name.find(':')));
        }
        if (it == baseByName.end()) {
            fail(testPath, line.lineNo, "skin-tone variant without a base");
        }
        bases[it->second].variants.push_back(&line);
    }

    std::ostringstream out;
    out << "// Generated at build time by src/app/ui/widgets/emoji/generator/main.cpp; do not edit.\n"
           "// Derived (selected, regrouped and reformatted) from the Unicode emoji test data\n"
           "// (unicode-data) and the Unicode CLDR Russian annotations (unicode-cldr-core),\n"
           "// under this notice:\n//\n";
    for (const std::string &l : readLines(licencePath)) {
        out << "//" << (l.empty() ? "" : " ") << l << "\n";
    }
    out << "\n#include \"app/ui/widgets/emoji/emoji_data.h\"\n\nnamespace tazu::emoji_data {\n\n"
           "const Record kRecords[] = {\n";
    std::size_t variant = 0;
    for (const Base &base : bases) {
        const auto found = words.find(lookupKey(base.line->text));
        const Words none;
        const Words &w = found == words.end() ? none : found->second;
        // An emoji no Russian file names yet is still found by its English name.
        const std::string &name = w.name.empty() ? base.line->name : w.name;
        out << "    {" << literal(base.line->text) << ", " << literal(name) << ", " << literal(w.keywords) << ", "
            << base.line->category << ", " << variant << ", " << base.variants.size() << "},\n";
        variant += base.variants.size();
    }
    out << "};\nconst std::size_t kRecordCount = " << bases.size() << ";\n\nconst char *const kVariants[] = {\n";
    for (const Base &base : bases) {
        for (const Line *v : base.variants) {
            out << "    " << literal(v->text) << ",\n";
        }
    }
    out << "    nullptr,\n};\nconst std::size_t kVariantCount = " << variant
        << ";\n\n} // namespace tazu::emoji_data\n";

    std::ofstream file(outPath, std::ios::binary | std::ios::trunc);
    file << out.str();
    if (!file) {
        throw Failure(outPath + ": cannot be written");
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 7) {
        std::cerr << "usage: tazu-emoji-gen <emoji-test.txt> <annotations ru.xml> <annotationsDerived ru.xml> "
                     "<own ru.xml> <licence> <out.cpp>\n";
        return 2;
    }
    try {
        const std::vector<Line> lines = readEmojiTest(argv[1]);
        std::map<std::string, Words> words;
        readAnnotations(argv[2], words);
        readAnnotations(argv[3], words);
        readAnnotations(argv[4], words);
        write(argv[1], lines, words, argv[5], argv[6]);
    } catch (const Failure &failure) {
        std::cerr << "tazu-emoji-gen: " << failure.what() << "\n";
        return 1;
    }
    return 0;
}
