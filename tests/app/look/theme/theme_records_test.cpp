/*
 * Checks how three records, a theme, its look and its wallpaper, are read from JSON and written
 * back. Table rows pair an input with the text expected after one read and one write, so a single
 * comparison covers limits, dropped values, omitted defaults and key order. A read that throws
 * FormatError shows as "E", which lets refused and accepted inputs share a table. Tests outside
 * the tables compare fields directly where the text cannot show the point, as with the built-in
 * flag, copyWith and equality.
 */
#include "app/look/built_in_themes.h"
#include "app/look/theme_look.h"
#include "app/look/theme_spec.h"
#include "app/look/wallpaper.h"
#include "protocol/j.h"
#include "util/error.h"

#include <gtest/gtest.h>

using tazu::FormatError;
using tazu::J;
using tazu::ThemeLook;
using tazu::ThemeSpec;
using tazu::Wallpaper;

namespace {

// Reads `json` with `read` and writes the record back: the text written, or
// "E" when the read fails.
template<typename Record>
QString readBack(const char *json) {
    // Only FormatError turns into "E"; another exception escapes and fails the test. Decoding is
    // inside the try too, so a FormatError from there gives the same "E".
    try {
        return QString::fromUtf8(tazu::jsonText(Record::fromJson(J::decode(QByteArray(json))).toJson()));
    } catch (const FormatError &) {
        return QStringLiteral("E");
    }
}

// What a default-constructed Wallpaper writes: two colours. Reading a wallpaper object without
// colours gives a different, single colour, so the two cases must not be mixed up.
constexpr const char *kDefaultWallpaper = R"({"colors":[4291222964,4293127624]})";

// `expected` is the whole written text in the look and wallpaper tables, but only the part from
// the accent on, or only the name, in the theme tables.
struct Row {
    const char *json;
    const char *expected;
};

TEST(ThemeSpec, OnlyAnIdReadsAsTheDefaults) {
    const ThemeSpec spec = ThemeSpec::fromJson(J::decode(QByteArray(R"({"id":"x"})")));
    EXPECT_EQ(spec.name, QStringLiteral("Моя тема"));
    EXPECT_FALSE(spec.dark);
    EXPECT_EQ(spec.accent, 0xFF3390ECu);
    EXPECT_FALSE(spec.bubble);
    EXPECT_FALSE(spec.bubbleIn);
    EXPECT_EQ(spec.wallpaper, Wallpaper{});
    EXPECT_EQ(spec.look, ThemeLook{});
    EXPECT_FALSE(spec.builtIn);
    // Bubbles, look and the built-in flag are left out while at their defaults, but `dark` is
    // written even when false. The accent appears in decimal: 0xFF3390EC is 4281569516.
    EXPECT_EQ(QString::fromUtf8(tazu::jsonText(spec.toJson())),
              QStringLiteral(R"({"id":"x","name":"Моя тема","dark":false,"accent":4281569516,"wallpaper":)")
                  + QLatin1String(kDefaultWallpaper) + QLatin1Char('}'));
}

TEST(ThemeSpec, ReadsAndWritesBack) {
    // The fixed text around the accent, so a row spells only what varies: `1,"bubble":2` lands
    // between head and tail.
    const QString head = QStringLiteral(R"({"id":"x","name":"Моя тема","dark":false,"accent":)");
    const QString tail = QStringLiteral(R"(,"wallpaper":)") + QLatin1String(kDefaultWallpaper) + QLatin1Char('}');
    // Null counts as absent, and fractions are cut, so 4281569516.9 gives 4281569516. `accent` and
    // `bubble` are strict: a wrong type or a value outside 0 to 4294967295 fails the whole read.
    // `bubbleIn` is lenient and is just dropped in those cases. A wallpaper or look that is not an
    // object is ignored, yet a bad value inside such an object can still fail the read. A look
    // with both alphas at 1 equals the default and is not written.
    const Row rows[] = {
        {R"({"id":"x","accent":4281569516.9})", "4281569516"},
        {R"({"id":"x","accent":null})", "4281569516"},
        {R"({"id":"x","accent":0})", "0"},
        {R"({"id":"x","accent":4294967295})", "4294967295"},
        // Outside the 32-bit range nothing is guessed.
        {R"({"id":"x","accent":4294967296})", "E"},
        {R"({"id":"x","accent":-1})", "E"},
        {R"({"id":"x","accent":1e300})", "E"},
        {R"({"id":"x","accent":18446744073709551615})", "E"},
        {R"({"id":"x","accent":"4281569516"})", "E"},
        {R"({"id":"x","accent":1,"bubble":2})", R"(1,"bubble":2)"},
        {R"({"id":"x","accent":1,"bubble":"2"})", "E"},
        {R"({"id":"x","accent":1,"bubble":-2})", "E"},
        {R"({"id":"x","accent":1,"bubble":null})", "1"},
        {R"({"id":"x","accent":1,"bubbleIn":3})", R"(1,"bubbleIn":3)"},
        {R"({"id":"x","accent":1,"bubbleIn":"3"})", "1"},
        {R"({"id":"x","accent":1,"bubbleIn":1e300})", "1"},
        {R"({"id":"x","accent":1,"bubbleIn":-3})", "1"},
        {R"({"id":"x","accent":1,"wallpaper":"x"})", "1"},
        {R"({"id":"x","accent":1,"wallpaper":{"colors":["x"]}})", "E"},
        {R"({"id":"x","accent":1,"look":5})", "1"},
        {R"({"id":"x","accent":1,"look":{"outA":1,"inA":1}})", "1"},
        {R"({"id":"x","accent":1,"look":{"outA":"x"}})", "E"},
    };
    for (const Row &row : rows) {
        // The failure mark is compared alone, because a failed read returns a bare "E" without
        // head and tail.
        const bool fails = QLatin1String(row.expected) == QLatin1String("E");
        const QString want = fails ? QStringLiteral("E") : head + QString::fromUtf8(row.expected) + tail;
        EXPECT_EQ(readBack<ThemeSpec>(row.json), want) << row.json;
    }
}

TEST(ThemeSpec, IdNameAndDark) {
    // The id is required and must be a string. A name is trimmed, and a blank or null one gives
    // the default name, while a number is refused.
    const Row rows[] = {
        {R"({})", "E"},
        {R"({"id":5})", "E"},
        {R"({"id":"a","name":"  Синяя тема  "})", "Синяя тема"},
        {R"({"id":"a","name":"   "})", "Моя тема"},
        {R"({"id":"a","name":null})", "Моя тема"},
        {R"({"id":"a","name":7})", "E"},
    };
    for (const Row &row : rows) {
        const QString got = [&] {
            try {
                return ThemeSpec::fromJson(J::decode(QByteArray(row.json))).name;
            } catch (const FormatError &) {
                return QStringLiteral("E");
            }
        }();
        EXPECT_EQ(got, QString::fromUtf8(row.expected)) << row.json;
    }
    // Only a JSON true switches dark on; the string "true" and the number 1 read as false without
    // an error.
    EXPECT_TRUE(ThemeSpec::fromJson(J::decode(QByteArray(R"({"id":"a","dark":true})"))).dark);
    EXPECT_FALSE(ThemeSpec::fromJson(J::decode(QByteArray(R"({"id":"a","dark":"true"})"))).dark);
    EXPECT_FALSE(ThemeSpec::fromJson(J::decode(QByteArray(R"({"id":"a","dark":1})"))).dark);
}

TEST(ThemeSpec, BuiltInThemesSurviveARoundTripButNotTheirFlag) {
    // The next test takes themes 3 and 6 from this list by position.
    ASSERT_EQ(tazu::builtInThemes().size(), 8);
    for (const ThemeSpec &spec : tazu::builtInThemes()) {
        EXPECT_TRUE(spec.builtIn);
        const QByteArray text = tazu::jsonText(spec.toJson());
        const ThemeSpec back = ThemeSpec::fromJson(J::decode(text));
        // The flag is not part of the written text, so a theme read from JSON does not count as
        // built in, even when a built-in one wrote it.
        EXPECT_FALSE(back.builtIn);
        EXPECT_EQ(tazu::jsonText(back.toJson()), text);
        EXPECT_EQ(back.wallpaper, spec.wallpaper);
        EXPECT_EQ(back.look, spec.look);
    }
}

TEST(ThemeSpec, CopyWithClearsBubblesAndKeepsTheBuiltInFlag) {
    const ThemeSpec &night = tazu::builtInThemes().at(3);
    // A new bubble and the order to clear it are given together, and the clearing wins. Fields not
    // named here keep the value of the source theme, including the built-in flag.
    const ThemeSpec copy = night.copyWith({.id = QStringLiteral("n2"), .bubble = 0xFF000001, .clearBubble = true});
    EXPECT_EQ(copy.id, QStringLiteral("n2"));
    EXPECT_FALSE(copy.bubble);
    EXPECT_TRUE(copy.builtIn);
    EXPECT_EQ(copy.accent, night.accent);
    const ThemeSpec glass = tazu::builtInThemes().at(6);
    EXPECT_EQ(glass.copyWith({.bubbleIn = 0xFF000002}).bubbleIn, 0xFF000002u);
    EXPECT_FALSE(glass.copyWith({.bubbleIn = 0xFF000002, .clearBubbleIn = true}).bubbleIn);
    EXPECT_EQ(glass.copyWith({}).bubbleIn, glass.bubbleIn);
}

TEST(ThemeLook, ClampsAndLenientColours) {
    // 0.1 is raised to the lower limit 0.28; 5 comes down to 1, which is the default and so is not
    // written. An alpha of a wrong type fails the read, but a bad colour is only dropped: here
    // `panel`, `link` and `divider` go while `timeOut` stays and `muted` is cut from 2.7 to 2.
    const Row rows[] = {
        {R"({"outA":0.1})", R"({"outA":0.28})"},
        {R"({"outA":5,"inA":0.5})", R"({"inA":0.5})"},
        {R"({"outA":null,"inA":1})", R"({})"},
        {R"({"outA":"x"})", "E"},
        {R"({"inA":true})", "E"},
        {R"({"timeOut":1,"panel":"x","link":-1,"divider":4294967296,"muted":2.7})", R"({"timeOut":1,"muted":2})"},
        // Written back in one fixed order, whatever the order read.
        {R"({"divider":11,"muted":10,"unread":9,"online":8,"textIn":7,"textOut":6,"checks":5,"link":4,"panel":3,)"
         R"("timeIn":2,"timeOut":1,"inA":0.5,"outA":0.5})",
         R"({"outA":0.5,"inA":0.5,"timeOut":1,"timeIn":2,"panel":3,"link":4,"checks":5,"textOut":6,"textIn":7,)"
         R"("online":8,"unread":9,"muted":10,"divider":11})"},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(readBack<ThemeLook>(row.json), QString::fromUtf8(row.expected)) << row.json;
    }
    // Alphas given explicitly as 1 still count as the default, so the value decides and not the
    // presence of the key.
    const ThemeLook look = ThemeLook::fromJson(J::decode(QByteArray(R"({"outA":1,"inA":1})")));
    EXPECT_TRUE(look.isDefault());
}

TEST(ThemeLook, CopyWithClearWinsOverAGivenColour) {
    ThemeLook look;
    look.panel = 0xFF010101;
    look.link = 0xFF020202;
    const ThemeLook copy =
        look.copyWith({.outAlpha = 0.1, .panel = 0xFF030303, .clearPanel = true, .clearLink = false});
    EXPECT_FALSE(copy.panel);
    EXPECT_EQ(copy.link, 0xFF020202u);
    // copyWith stores the alpha as given; the lower limit of 0.28 is applied by fromJson.
    EXPECT_EQ(copy.outAlpha, 0.1);
    EXPECT_EQ(look.copyWith({.timeIn = 0xFF040404}).timeIn, 0xFF040404u);
}

// At most four colours are kept, but the fifth is still checked, so a bad value there fails the
// read. An empty, null or missing list gives one fixed colour.
TEST(Wallpaper, ReadsWithItsRanges) {
    // Among the numbers, `blur` takes true as 0.5 and ignores a string, while a string in `dim`,
    // `tileW` or `fy` is an error. Values outside the range move to its edge: dim 0.95 gives 0.8,
    // tileW 10 gives 60 and zoom 9 gives 3. Results equal to the default are not written, such as
    // tileW 180. `tileW` is written only when `tile` is a real true, but its type is checked even
    // without it.
    const Row rows[] = {
        {R"({"colors":[1,2,3,4,5]})", R"({"colors":[1,2,3,4]})"},
        {R"({"colors":[]})", R"({"colors":[4279969075]})"},
        {R"({})", R"({"colors":[4279969075]})"},
        {R"({"colors":null})", R"({"colors":[4279969075]})"},
        {R"({"colors":["x"]})", "E"},
        {R"({"colors":[1,2,3,4,"x"]})", "E"},
        {R"({"colors":[1,-2]})", "E"},
        {R"({"colors":"x"})", "E"},
        {R"({"colors":[1.9]})", R"({"colors":[1]})"},
        {R"({"colors":[1],"blur":true})", R"({"colors":[1],"blur":0.5})"},
        {R"({"colors":[1],"blur":"x"})", R"({"colors":[1]})"},
        {R"({"colors":[1],"blur":3})", R"({"colors":[1],"blur":1.0})"},
        {R"({"colors":[1],"dim":0.95})", R"({"colors":[1],"dim":0.8})"},
        {R"({"colors":[1],"dim":-1})", R"({"colors":[1]})"},
        {R"({"colors":[1],"dim":"x"})", "E"},
        {R"({"colors":[1],"tile":true,"tileW":10})", R"({"colors":[1],"tile":true,"tileW":60.0})"},
        {R"({"colors":[1],"tile":true,"tileW":180})", R"({"colors":[1],"tile":true})"},
        {R"({"colors":[1],"tile":"yes","tileW":300})", R"({"colors":[1]})"},
        {R"({"colors":[1],"tileW":"x"})", "E"},
        {R"({"colors":[1],"zoom":0})", R"({"colors":[1]})"},
        {R"({"colors":[1],"zoom":9})", R"({"colors":[1],"zoom":3.0})"},
        {R"({"colors":[1],"fx":-5,"fy":0.25})", R"({"colors":[1],"fx":-1.0,"fy":0.25})"},
        {R"({"colors":[1],"fy":"x"})", "E"},
        {R"({"colors":[1],"file":5})", "E"},
        {R"({"colors":[1],"mime":false})", "E"},
        {R"({"colors":[1],"animated":1})", R"({"colors":[1]})"},
        // Written back in one fixed order, whatever the order read.
        {R"({"zoom":2,"fy":-0.5,"fx":0.5,"tileW":200,"tile":true,"blur":0.25,"dim":0.5,"mime":"image/png",)"
         R"("file":"f","animated":true,"colors":[7]})",
         R"({"colors":[7],"animated":true,"file":"f","mime":"image/png","dim":0.5,"blur":0.25,"tile":true,)"
         R"("tileW":200.0,"fx":0.5,"fy":-0.5,"zoom":2.0})"},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(readBack<Wallpaper>(row.json), QString::fromUtf8(row.expected)) << row.json;
    }
}

TEST(Wallpaper, EqualityAndHash) {
    Wallpaper ab;
    ab.colors = {1, 2};
    Wallpaper ba;
    ba.colors = {2, 1};
    Wallpaper a;
    a.colors = {1};
    Wallpaper aa;
    aa.colors = {1, 1};
    // Order and repetition of colours both count.
    EXPECT_NE(ab, ba);
    EXPECT_NE(a, aa);
    Wallpaper same = ab;
    EXPECT_EQ(same, ab);
    // Equal values must have equal hashes, or lookups in a hash container would miss them.
    EXPECT_EQ(qHash(same), qHash(ab));
    same.zoom = 2;
    EXPECT_NE(same, ab);
    same = ab;
    // A file that is set to a null string still differs from a file that is not set.
    same.file = QString();
    EXPECT_NE(same, ab);
}

TEST(Wallpaper, UntiledLosesItsTileSizeAndVideosAreKnownByType) {
    Wallpaper w;
    w.tileSize = 300;
    // `tile` is false, so toJson leaves the 300 out and the read falls back to 180.
    EXPECT_EQ(Wallpaper::fromJson(J::of(w.toJson())).tileSize, 180.0);
    w.mime = QStringLiteral("video/webm");
    EXPECT_TRUE(w.isVideo());
    w.mime = QStringLiteral("image/gif");
    EXPECT_FALSE(w.isVideo());
    w.mime.reset();
    EXPECT_FALSE(w.isVideo());
}

TEST(Wallpaper, CopyWithKeepsFileColoursAndType) {
    Wallpaper w;
    w.file = QStringLiteral("f");
    w.mime = QStringLiteral("image/png");
    // copyWith applies no limits: blur 5 stays 5, where fromJson would give 1.
    const Wallpaper copy = w.copyWith({.blur = 5, .tile = true, .zoom = 0.5});
    EXPECT_EQ(copy.file, w.file);
    EXPECT_EQ(copy.colors, w.colors);
    EXPECT_EQ(copy.mime, w.mime);
    EXPECT_EQ(copy.blur, 5.0);
    EXPECT_TRUE(copy.tile);
    EXPECT_EQ(copy.zoom, 0.5);
}

} // namespace
