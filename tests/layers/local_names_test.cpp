/*
 * Checks the scan for file-local names on short sources held in memory, then the clash report on
 * files written to a temporary folder, and last on the sources the build lists. The first two
 * tests fix which names are found and which shape they carry. The final test guards the project
 * itself: its outcome depends on the listed sources, so adding a source or moving one to another
 * folder can make it fail.
 */
#include "layers/local_names.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <iterator>

namespace tazu::test {
namespace {

// Leaves the shapes out, so the table below compares names and their order alone.
std::string joined(const std::vector<LocalName> &names) {
    std::string text;
    for (const LocalName &local : names) {
        text += (text.empty() ? "" : " ") + local.name;
    }
    return text;
}

TEST(LocalNames, OnlyNamesKeptToTheFileAreFound) {
    struct Case {
        const char *source;
        const char *names;
    };
    // Several rows hide a brace or a quote where it must not count: `'}'`, the raw string `}{` and
    // the separator in `1'000`. Were one read as code, the scopes after it would be off and later
    // names lost or wrongly qualified. Rows with an empty result hold just names that other files
    // may see, operators, forward declarations or locals.
    const Case cases[] = {
        {"namespace { constexpr int kTitle = 3; }", "kTitle"},
        {"namespace a { namespace { const QString kTitle(\"x\"); QString label(int n) { return {}; } } }",
         "a::kTitle a::label"},
        {"namespace { struct Row final : Base<int> { int kInner = 1; void f() {} }; enum class Kind : int { a }; }",
         "Row Kind"},
        {"namespace { std::array<int, sizeof(long)> kSizes{1}; auto kPick = [](int a) { return a; }; }",
         "kSizes kPick"},
        {"static int counter = 0; static QString name(); static void tick() { ++counter; }", "counter name tick"},
        {"namespace tazu::ui { constexpr int kLimit = 2; extern const int kShared = 1; int exported = 0; }",
         "tazu::ui::kLimit"},
        {"namespace { bool operator==(A, B) { return true; } } void Shown::paint() const {}", ""},
        {"namespace { template <typename T> T twice(T v) noexcept { return v + v; } }", "twice"},
        {"namespace { TEST(Suite, Case) { int kLocal = 1; } Q_DECLARE_METATYPE(X) struct Late {}; }", "Late"},
        {"TAZU_TABLE\nnamespace { struct Entry {}; }", "Entry"},
        {"BENCHMARK(run)->Unit(benchmark::kSecond)->Iterations(1); static int kRuns = 1;", "kRuns"},
        {"namespace { class Forward; } int f() { static int kCalls = 0; return kCalls; }", ""},
        {"// namespace { int kComment; }\n#define kMacro 1\nnamespace { const char *kText = R\"(}{)\"; }",
         "kText"},
        {"namespace { int a = 1'000; char c = '}'; } namespace x { } namespace { int b; } namespace y { static int d; }",
         "a c b y::d"},
        {"Holder::Holder() : _a{1}, _b(2) { int kInside; } namespace { int after; }", "after"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(joined(localNamesOf(c.source)), c.names) << c.source;
    }
}

TEST(LocalNames, AliasesAndFunctionsCarryTheirShape) {
    const std::vector<LocalName> names = localNamesOf(
        "namespace { using Clock = std::chrono::steady_clock; int twice(const QString &text, int n = 2); }"
        "namespace fs = std::filesystem;");
    // The spaces are part of the shape, one after each token. `fs` is expected although it stands
    // outside the unnamed namespace, and `twice` without its parameter names and the default 2.
    const std::vector<LocalName> expected{{"Clock", "= std :: chrono :: steady_clock "},
                                          {"twice", "(const QString & , int )"},
                                          {"fs", "= std :: filesystem "}};
    EXPECT_EQ(names, expected);
}

// Two sources of one folder batched in one target that define one name
// clash, named both. Sources of two folders or two targets, a file compiled
// alone, aliases for the same thing, overloads and names in two namespaces
// do not.
TEST(LocalNames, AClashInsideABatchedFolderNamesBothFiles) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::filesystem::path root = dir.path().toStdString();
    const auto write = [&root](const std::string &path, const std::string &text) {
        std::filesystem::create_directories((root / path).parent_path());
        // The stream is a temporary, closed at the end of the statement, so the text is on disk
        // before localClashesIn() reads it.
        std::ofstream(root / path) << text;
    };
    // `kTitle` clashes wherever two of these files are compared; the alias `fs` repeats as the
    // same text and must not.
    const std::string shared = "namespace { constexpr int kTitle = 1; namespace fs = std::filesystem; }\n";
    // The two PrintTo functions differ in their parameter types, Row and Cell, and so count as
    // overloads.
    write("ui/chat/chat_view.cpp", shared + "namespace { void PrintTo(const Row &row, std::ostream *out) {} }");
    write("ui/chat/chat_header.cpp", shared + "namespace { void PrintTo(const Cell &cell, std::ostream *out) {} }");
    // Left out of the list below. If it were read, `kTitle` would give further pairs in ui/chat.
    write("ui/chat/chat_alone.cpp", shared);
    // `kLost` is found as `tazu::kLost` here and as `tazu::wire::kLost` in the next file, so the
    // two stay apart. `paint` clashes because its parameters differ in name alone, image against
    // canvas.
    write("ui/home/chat_list.cpp",
          shared + "static void paint(QImage &image) {} namespace tazu { namespace { const QString kLost; } }");
    write("ui/home/home_view.cpp", "static void paint(QImage &canvas) {} namespace tazu::wire { const QString kLost; }");
    // One folder but two targets, which makes two groups of one file and nothing to compare.
    write("bench/one_bench.cpp", shared);
    write("bench/two_bench.cpp", shared);
    const std::vector<LocalClash> clashes = localClashesIn(root,
                                                           "ui ui/chat/chat_view.cpp\n"
                                                           "ui ui/chat/chat_header.cpp\n"
                                                           "ui ui/home/chat_list.cpp\n"
                                                           "ui ui/home/home_view.cpp\n"
                                                           "one_bench bench/one_bench.cpp\n"
                                                           "two_bench bench/two_bench.cpp\n");
    // Stops the test on another count, since the lines below index the vector.
    ASSERT_EQ(clashes.size(), 2U);
    EXPECT_EQ(clashes[0].text, "ui/chat: kTitle in chat_header.cpp and chat_view.cpp");
    EXPECT_EQ(clashes[1].text, "ui/home: paint in chat_list.cpp and home_view.cpp");
}

TEST(LocalNames, NoTwoSourcesOfOneBatchedFolderShareAFileLocalName) {
    std::ifstream listing(TAZU_BATCHED_SOURCES);
    // Without this a listing that cannot be opened would read as empty and the test would pass
    // with nothing checked.
    ASSERT_TRUE(listing) << TAZU_BATCHED_SOURCES;
    const std::string batched{std::istreambuf_iterator<char>(listing), std::istreambuf_iterator<char>()};
    std::string text;
    // Gathers the clashes into one message, so a single run shows the whole list to rename.
    for (const LocalClash &clash : localClashesIn(TAZU_SOURCE_DIR, batched)) {
        text += clash.text + "\n";
    }
    EXPECT_TRUE(text.empty()) << "Sources of one folder are compiled in one batch; rename one of each:\n" << text;
}

} // namespace
} // namespace tazu::test
