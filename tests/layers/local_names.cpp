/*
 * Finds the names that C++ sources keep to themselves and reports those that two sources of one
 * compile batch both define. Text is first cut into tokens; a scan then walks them with one shared
 * cursor and a stack of open namespaces, and records a name together with a shape that tells
 * overloads and aliases apart. It goes by leading tokens and matching brackets, without expanding
 * macros or looking up types. The batch check groups the listed sources by target and folder and
 * compares the names of files within a group.
 */
#include "layers/local_names.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace tazu::test {

namespace {

namespace fs = std::filesystem;

// The cast matters: std::isalpha is undefined for negative values other than EOF, and a byte above
// 127, as in UTF-8 text, is negative where char is signed.
bool startsIdentifier(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

bool continuesIdentifier(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Identifiers, numbers and punctuation of C++ text, one character each but
// "::". Comments and preprocessor lines are dropped; every string literal is
// one token `"` and every character literal one token `'`.
class Tokenizer final {
public:
    explicit Tokenizer(std::string_view text) : _text(text) {}

    std::vector<std::string> tokens() {
        std::vector<std::string> out;
        bool lineStart = true;
        while (_at < _text.size()) {
            const char c = _text[_at];
            if (c == '\n') {
                lineStart = true;
                ++_at;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                ++_at;
            } else if (c == '#' && lineStart) {
                // The directive is skipped up to its newline, not past it, so the loop sees the
                // newline and the next line may open with a directive too.
                skipDirective();
            } else if (_text.substr(_at).starts_with("//")) {
                skipPast("\n");
            } else if (_text.substr(_at).starts_with("/*")) {
                skipPast("*/");
            } else {
                lineStart = false;
                out.push_back(next());
            }
        }
        return out;
    }

private:
    // If the end is not found, the rest of the text is consumed, so an unclosed comment ends the
    // tokens.
    void skipPast(std::string_view end) {
        const size_t found = _text.find(end, _at + 1);
        _at = found == std::string_view::npos ? _text.size() : found + end.size();
    }

    void skipDirective() {
        while (_at < _text.size() && _text[_at] != '\n') {
            // A backslash directly before the newline continues the directive. Both characters are
            // stepped over, so a macro body of several lines is dropped whole.
            if (_text[_at] == '\\' && _at + 1 < _text.size() && _text[_at + 1] == '\n') {
                ++_at;
            }
            ++_at;
        }
    }

    // Expects _at on the opening quote and leaves it past the closing one. A backslash takes the
    // next character with it, so the inner quote of "a\"b" does not end the literal.
    void skipQuoted(char quote) {
        for (++_at; _at < _text.size() && _text[_at] != quote; ++_at) {
            if (_text[_at] == '\\') {
                ++_at;
            }
        }
        ++_at;
    }

    // R"delimiter( ... )delimiter", the opening quote at _at.
    void skipRaw() {
        // For R"x(a)b)x" the end to look for is `)x"`, so the `)` after a is passed over.
        const size_t open = _text.find('(', _at);
        const std::string end = ")" + std::string(_text.substr(_at + 1, open - _at - 1)) + "\"";
        _at = open;
        skipPast(end);
    }

    // Words are read before quotes are looked at, because a prefix such as u8 or LR is a plain
    // identifier until the quote behind it shows a literal.
    std::string next() {
        const char c = _text[_at];
        if (startsIdentifier(c)) {
            const size_t begin = _at;
            while (_at < _text.size() && continuesIdentifier(_text[_at])) {
                ++_at;
            }
            const std::string_view word = _text.substr(begin, _at - begin);
            if (_at < _text.size() && _text[_at] == '"') {
                if (word == "R" || word == "u8R" || word == "uR" || word == "UR" || word == "LR") {
                    skipRaw();
                    return "\"";
                }
                if (word == "u8" || word == "u" || word == "U" || word == "L") {
                    skipQuoted('"');
                    return "\"";
                }
            }
            return std::string(word);
        }
        // 1'000 has to become one token. Read character by character, its `'` would open a
        // character literal and swallow the code after it.
        if (std::isdigit(static_cast<unsigned char>(c))) {
            // Digit separators and suffixes belong to the number.
            while (_at < _text.size() && (continuesIdentifier(_text[_at]) || _text[_at] == '.' || _text[_at] == '\'')) {
                ++_at;
            }
            return "0";
        }
        if (c == '"' || c == '\'') {
            skipQuoted(c);
            return std::string(1, c);
        }
        // Kept whole so that a single `:` still means a base list, an enum's underlying type or
        // constructor initializers.
        if (_text.substr(_at).starts_with("::")) {
            _at += 2;
            return "::";
        }
        ++_at;
        return std::string(1, c);
    }

    // A view of the caller's text, which must outlive the tokenizer. The tokens handed out are
    // copies and do not depend on it.
    std::string_view _text;
    size_t _at = 0;
};

bool isWord(const std::string &token) {
    return !token.empty() && startsIdentifier(token.front());
}

// Decided by spelling alone, since macro definitions are dropped with the directives. Digits and
// underscores pass: Q_DECLARE_METATYPE is a macro name, QString with its lower-case letters is
// not.
bool isMacroName(const std::string &token) {
    const auto lower = [](char c) { return std::islower(static_cast<unsigned char>(c)) != 0; };
    return isWord(token) && std::ranges::none_of(token, lower);
}

// Words that can stand in a declaration without being its name. Because `int` is listed, the
// parameter `unsigned int` keeps both words, while `int n` loses its `n`.
const std::set<std::string> &keywords() {
    static const std::set<std::string> words{
        "alignas", "auto", "bool", "char", "class", "const", "consteval", "constexpr", "constinit", "decltype",
        "double", "enum", "explicit", "extern", "final", "float", "friend", "inline", "int", "long", "mutable",
        "noexcept", "operator", "override", "requires", "short", "signed", "sizeof", "static", "static_assert",
        "struct", "template", "thread_local", "typedef", "typename", "union", "unsigned", "void", "volatile"};
    return words;
}

// Walks the tokens of one file, scope by scope, and collects the names that
// its namespace-scope declarations keep to the file.
class LocalNameScan final {
public:
    explicit LocalNameScan(std::vector<std::string> tokens) : _tokens(std::move(tokens)) {}

    std::vector<LocalName> names() {
        while (_at < _tokens.size()) {
            // Consumes at least one token whatever it finds, which is what ends this loop. A new
            // kind of declaration has to keep to that.
            declaration();
        }
        return _found;
    }

private:
    struct Scope {
        bool unnamed = false;
        // "tazu::wire" for `namespace tazu::wire {`
        std::string name;
    };

    // Past the last token this is an empty string, which equals no token, so a lookahead such as
    // peek(2) needs no bounds check. The reference stays valid because _tokens does not change
    // during the scan.
    [[nodiscard]] const std::string &peek(size_t ahead = 0) const {
        static const std::string kEndOfText;
        return _at + ahead < _tokens.size() ? _tokens[_at + ahead] : kEndOfText;
    }

    // Looks at the whole stack, because a named namespace inside an unnamed one still hides its
    // names from other files.
    [[nodiscard]] bool insideUnnamed() const {
        return std::ranges::any_of(_scopes, &Scope::unnamed);
    }

    // Past the bracket that closes the one at _at.
    void skipBalanced() {
        // Counts just the kind of bracket found at _at. In `<A<int>>` the depth runs 1, 2, 1, 0,
        // since `>>` arrives as two tokens. Brackets inside literals cannot disturb the count, as
        // a literal is one token without its text. An unclosed bracket consumes the remaining
        // tokens.
        const std::string open = peek();
        const std::string close = open == "(" ? ")" : open == "[" ? "]" : open == "<" ? ">" : "}";
        int depth = 0;
        for (; _at < _tokens.size(); ++_at) {
            if (_tokens[_at] == open) {
                ++depth;
            } else if (_tokens[_at] == close && --depth == 0) {
                ++_at;
                return;
            }
        }
    }

    // Past the next `;` outside brackets.
    void skipStatement() {
        // A `;` in a lambda or class body is passed over with its braces. Without a final `;` the
        // last step leaves _at beyond the size, which is why the loops test it with `<`.
        while (_at < _tokens.size() && peek() != ";") {
            if (peek() == "(" || peek() == "[" || peek() == "{") {
                skipBalanced();
            } else {
                ++_at;
            }
        }
        ++_at;
    }

    // A space follows each token, so equal declarations give equal text however the source spaced
    // them.
    std::string textUpTo(const std::string &end) {
        std::string text;
        for (; _at < _tokens.size() && peek() != end; ++_at) {
            text += peek() + " ";
        }
        ++_at;
        return text;
    }

    // Names in two named namespaces do not clash, so each is kept with the
    // namespaces around it: "tazu::kTitle".
    void add(const std::string &name, const std::string &shape = {}) {
        // Drops the empty name that entity() passes on for operators and for qualified definitions
        // such as `Shown::paint`.
        if (!isWord(name) || keywords().contains(name)) {
            return;
        }
        std::string qualified;
        for (const Scope &scope : _scopes) {
            qualified += scope.name.empty() ? "" : scope.name + "::";
        }
        qualified += name;
        // A function declared and later defined yields the same name and shape twice and is kept
        // once, at its first place. Overloads differ in shape and stay separate.
        if (std::ranges::find(_found, LocalName{qualified, shape}) == _found.end()) {
            _found.push_back({qualified, shape});
        }
    }

    // The parameter list at _at with the parameters' names and default
    // values left out, so that two overloads differ and two definitions of
    // one function do not.
    std::string parameterTypes() {
        // `(const QString &text, int n = 2)` becomes `(const QString & , int )`.
        std::string types = "(";
        std::vector<std::string> parameter;
        const auto flush = [&] {
            // The last word of a longer parameter is taken as its name. A lone word, like the A in
            // `(A, B)`, is the type itself and stays.
            if (parameter.size() > 1 && isWord(parameter.back()) && !keywords().contains(parameter.back())) {
                parameter.pop_back();
            }
            for (const std::string &token : parameter) {
                types += token + " ";
            }
            parameter.clear();
        };
        int depth = 0;
        bool defaulted = false;
        for (++_at; _at < _tokens.size() && !(depth == 0 && peek() == ")"); ++_at) {
            const std::string &token = peek();
            // The comma in `std::map<int, int> m` is met at depth 1 and therefore does not split
            // the parameter.
            depth += (token == "(" || token == "<" || token == "[" || token == "{") ? 1 : 0;
            depth -= (token == ")" || token == ">" || token == "]" || token == "}") ? 1 : 0;
            if (depth == 0 && token == ",") {
                flush();
                types += ", ";
                defaulted = false;
            } else if (depth == 0 && token == "=") {
                defaulted = true;
            } else if (!defaulted) {
                parameter.push_back(token);
            }
        }
        ++_at;
        flush();
        return types + ")";
    }

    void declaration() {
        const std::string &token = peek();
        if (token == ";") {
            ++_at;
        } else if (token == "}") {
            // Bodies and initializers are consumed whole by other methods, so a closing brace met
            // here ends a namespace or `extern` block. With no scope open it is ignored.
            if (!_scopes.empty()) {
                _scopes.pop_back();
            }
            ++_at;
        } else if (token == "{") {
            skipBalanced();
        } else if (token == "namespace") {
            namespaceDeclaration();
        } else if (token == "extern" && peek(1) == "\"" && peek(2) == "{") {
            // The block adds nothing to names and hides nothing, but it needs an entry of its own
            // so that its `}` does not pop the namespace around it.
            _scopes.push_back({});
            _at += 3;
        } else if (token == "using") {
            usingDeclaration();
        } else if (token == "static_assert" || token == "typedef") {
            skipStatement();
        } else if (isMacroName(token) && peek(1) != "(") {
            // One token is skipped rather than a statement, because no `;` need follow such a
            // macro and the next declaration must still be read.
            ++_at;  // a macro that expands to declarations
        } else if (isMacroName(token)) {
            ++_at;
            skipBalanced();
            // A brace after the arguments is a body, as in `TEST(Suite, Case) { ... }`, whose
            // locals must not be read as names of the file. After `Q_DECLARE_METATYPE(X)` the scan
            // goes on right behind the parenthesis.
            if (peek() == "{") {
                skipBalanced();
            } else if (peek() == "-" && peek(1) == ">") {
                skipStatement();  // BENCHMARK(...)->Unit(...);
            }
        } else {
            entity();
        }
    }

    void namespaceDeclaration() {
        ++_at;
        if (peek() == "{") {
            _scopes.push_back({.unnamed = true, .name = {}});
            ++_at;
            return;
        }
        std::string name;
        for (; _at < _tokens.size() && peek() != "{" && peek() != "="; ++_at) {
            // The tokens `tazu`, `::` and `wire` are joined without spaces, the form add() puts
            // before a name.
            name += peek();
        }
        if (peek() == "{") {
            _scopes.push_back({.unnamed = false, .name = name});
            ++_at;
        } else {
            ++_at;
            // An alias is recorded in a named namespace and outside any namespace as well. Its
            // shape begins with `=`, the mark clash() looks for.
            add(name, "= " + textUpTo(";"));
        }
    }

    void usingDeclaration() {
        // An alias has `=` as its third token. `using namespace a;` and `using a::b;` do not, and
        // are skipped without a name.
        if (isWord(peek(1)) && peek(1) != "namespace" && peek(2) == "=") {
            const std::string name = peek(1);
            _at += 3;
            add(name, "= " + textUpTo(";"));
            return;
        }
        skipStatement();
    }

    // A function, variable or type at namespace scope, from its first token
    // to its end.
    void entity() {
        // Walks to the token that settles what is declared, keeping the latest unqualified word as
        // the name. In `std::array<int, 2> kSizes{1}` the words next to `::` leave the name empty,
        // the angle brackets are skipped, `kSizes` is kept, and `{` shows a variable.
        bool fileStatic = false;
        bool constant = false;
        bool linked = false;
        bool typeKey = false;
        std::string name;
        std::string previous;
        while (_at < _tokens.size()) {
            const std::string token = peek();
            if (token == "[" && peek(1) == "[") {
                skipBalanced();
                continue;
            }
            // Template parameters and arguments come before the name.
            if (token == "template" || token == "<") {
                _at += token == "template" ? 1 : 0;
                skipBalanced();
                previous = ">";
                continue;
            }
            // Skipped with their parentheses, or the `(` test below would take these for a
            // parameter list.
            if ((token == "decltype" || token == "alignas" || token == "noexcept") && peek(1) == "(") {
                ++_at;
                skipBalanced();
                continue;
            }
            if (token == "operator") {
                // The symbol that follows may be `=`, `[` or `(`, which mean something else below.
                // The empty name keeps the operator out of the result while its body is still
                // consumed.
                return function({}, fileStatic);
            }
            fileStatic = fileStatic || token == "static";
            constant = constant || token == "const" || token == "constexpr";
            // `extern` or `inline` takes a constant out of the file-local ones: `extern const int
            // kShared = 1` is visible to other files.
            linked = linked || token == "extern" || token == "inline" || token == "friend";
            if (token == "class" || token == "struct" || token == "union" || token == "enum") {
                typeKey = true;
            }
            if (isWord(token) && !keywords().contains(token) && peek(1) != "::" && previous != "::") {
                name = token;
            } else if (isWord(token) && (peek(1) == "::" || previous == "::")) {
                // A qualified word is part of a type or a member defined outside its class, so
                // `void Shown::paint()` reaches its `(` without a name.
                name.clear();
            }
            // `class Forward;` has none of these behind its name. It runs on to the `;` case,
            // where typeKey keeps it out.
            const bool body = peek(1) == "{" || peek(1) == ":" || peek(1) == "final";
            if (typeKey && !name.empty() && token == name && body) {
                ++_at;
                return typeDefinition(name);
            }
            if (token == "(") {
                return function(name, fileStatic);
            }
            if (token == "=" || token == "{" || token == "[" || token == ";") {
                skipStatement();
                // A const variable at namespace scope has internal linkage by default in C++, so
                // it counts even without `static` or an unnamed namespace.
                if (!typeKey && (insideUnnamed() || fileStatic || (constant && !linked))) {
                    add(name);
                }
                return;
            }
            previous = token;
            ++_at;
        }
    }

    void typeDefinition(const std::string &name) {
        skipStatement();
        // No `static` can keep a type to its file, so the unnamed namespace alone decides.
        if (insideUnnamed()) {
            add(name);
        }
    }

    // From the parameter list on: a definition ends with its body, a
    // declaration with `;`.
    void function(const std::string &name, bool fileStatic) {
        while (_at < _tokens.size() && peek() != "(") {
            ++_at;
        }
        // In `operator()(int a)` the first pair of parentheses belongs to the name. Taken for the
        // parameters, it would give an empty list.
        if (peek(1) == ")" && peek(2) == "(") {
            _at += 2;  // operator()
        }
        const std::string shape = parameterTypes();
        // After a constructor's `:` a word before `{` starts a member's
        // initializer, not the body.
        bool initializers = false;
        std::string previous;
        while (_at < _tokens.size() && peek() != ";") {
            initializers = initializers || peek() == ":";
            // In `: _a{1}, _b(2) { ... }` the first `{` follows the word `_a` and is an
            // initializer. The last one follows `_b(2)`, after which previous is `)`, so it is the
            // body. The `>` covers a base such as `Base<int>{1}`.
            const bool afterName = (isWord(previous) && !keywords().contains(previous)) || previous == ">";
            const bool initializer = initializers && afterName;
            if (peek() == "{" && !initializer) {
                skipBalanced();
                if (insideUnnamed() || fileStatic) {
                    add(name, shape);
                }
                return;
            }
            if (peek() == "(" || peek() == "{" || peek() == "[") {
                previous = ")";
                skipBalanced();
                continue;
            }
            previous = peek();
            ++_at;
        }
        ++_at;
        // A file-local declaration is defined in the same file; `const T
        // kName(...)` reads like one too.
        if (insideUnnamed() || fileStatic) {
            add(name, shape);
        }
    }

    std::vector<std::string> _tokens;
    size_t _at = 0;
    std::vector<Scope> _scopes;
    std::vector<LocalName> _found;
};

// A file that cannot be opened gives an empty string, and so no names rather than an error.
std::string readAll(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return std::move(text).str();
}

// Aliases may repeat as the same text and functions be overloaded; any
// other pair of one name clashes.
bool clash(const LocalName &a, const LocalName &b) {
    // The empty tests come first because front() needs a character. Variables and types have no
    // shape and clash with whatever shares their name; a function and an alias clash because `(`
    // is not `=`.
    if (a.shape.empty() || b.shape.empty() || a.shape.front() != b.shape.front()) {
        return true;
    }
    return a.shape.front() == '=' ? a.shape != b.shape : a.shape == b.shape;
}

} // namespace

std::vector<LocalName> localNamesOf(std::string_view source) {
    return LocalNameScan(Tokenizer(source).tokens()).names();
}

std::vector<LocalClash> localClashesIn(const fs::path &root, std::string_view batched) {
    // target and folder -> the sources in it, in path order
    std::map<std::pair<std::string, fs::path>, std::set<fs::path>> batches;
    // Fields are split at whitespace, so neither a target nor a path may contain a space. A target
    // without a path ends the reading.
    std::istringstream lines{std::string(batched)};
    std::string target;
    std::string path;
    while (lines >> target >> path) {
        // The set keeps a path listed twice from being compared with itself.
        batches[{target, fs::path(path).parent_path()}].insert(path);
    }
    // A source of several targets is read once.
    std::map<fs::path, std::vector<LocalName>> namesOf;
    // The text does not mention the target, so a pair of files batched in two targets is reported
    // once.
    std::set<std::string> texts;
    std::vector<LocalClash> clashes;
    for (const auto &[batch, sources] : batches) {
        // name -> the files before this one that define it, and how
        std::multimap<std::string, std::pair<std::string, LocalName>> seen;
        for (const fs::path &source : sources) {
            const auto [known, fresh] = namesOf.try_emplace(source);
            if (fresh) {
                known->second = localNamesOf(readAll(root / source));
            }
            const std::string file = source.filename().string();
            for (const LocalName &local : known->second) {
                const auto [from, to] = seen.equal_range(local.name);
                for (auto earlier = from; earlier != to; ++earlier) {
                    const auto &[earlierFile, earlierName] = earlier->second;
                    const std::string text =
                        batch.second.generic_string() + ": " + local.name + " in " + earlierFile + " and " + file;
                    // The clash is tested before the text is stored. Otherwise a harmless pair of
                    // overloads would use up the text and hide a real clash of the same name in
                    // the same two files.
                    if (clash(earlierName, local) && texts.insert(text).second) {
                        clashes.push_back({text});
                    }
                }
            }
            // Added after the comparison, so a file's own overloads are not held against each
            // other.
            for (const LocalName &local : known->second) {
                seen.emplace(local.name, std::pair{file, local});
            }
        }
    }
    return clashes;
}

} // namespace tazu::test
