#include "protocol/api_error.h"
#include "protocol/j.h"
#include "util/error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using tazu::FormatError;
using tazu::J;
using tazu::Json;

namespace {

// The outcome of one read as text: the value read, "none", or "E:" and the
// error text.
QString outcome(const std::function<QString()> &read) {
    try {
        return read();
    } catch (const FormatError &e) {
        return QStringLiteral("E:") + e.message();
    }
}

QString render(const std::optional<QString> &s) { return s ? *s : QStringLiteral("none"); }
QString render(std::optional<qint64> n) { return n ? QString::number(*n) : QStringLiteral("none"); }
QString render(const J &j) { return QString::fromUtf8(tazu::jsonText(j.map())) + QLatin1Char('@') + j.path(); }
QString render(const std::optional<J> &j) { return j ? render(*j) : QStringLiteral("none"); }
QString render(const QList<qint64> &list) {
    QStringList parts;
    for (const qint64 n : list) {
        parts << QString::number(n);
    }
    return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
}
QString render(const QList<J> &list) {
    QStringList parts;
    for (const J &j : list) {
        parts << render(j);
    }
    return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
}

// The values every getter is tried on; nullptr stands for an absent key.
const char *const kValues[] = {nullptr, "null", "\"x\"", "\"AQID\"", "5", "5.0", "1e3", "5.5", "true",
                               "[1]", "[{}]", "{}", "18446744073709551615", "-9223372036854775808", "1e300"};
constexpr int kValueCount = std::size(kValues);

struct GetterRow {
    const char *name;
    std::function<QString(const J &, std::string_view)> read;
    // One expected outcome per value of kValues; %1 stands for the key's full path.
    std::array<const char *, kValueCount> expected;
};

constexpr const char *kStr = "E:поле %1: ожидалась строка";
constexpr const char *kInt = "E:поле %1: ожидалось целое число";
constexpr const char *kBool = "E:поле %1: ожидалось да/нет";
constexpr const char *kObj = "E:поле %1: ожидался объект";
constexpr const char *kList = "E:поле %1: ожидался список";
constexpr const char *kNums = "E:поле %1: ожидались числа";

const std::vector<GetterRow> &getterRows() {
    static const std::vector<GetterRow> rows = {
        {"str", [](const J &j, std::string_view k) { return j.str(k); },
         {kStr, kStr, "x", "AQID", kStr, kStr, kStr, kStr, kStr, kStr, kStr, kStr, kStr, kStr, kStr}},
        {"strOrNull", [](const J &j, std::string_view k) { return render(j.strOrNull(k)); },
         {"none", "none", "x", "AQID", kStr, kStr, kStr, kStr, kStr, kStr, kStr, kStr, kStr, kStr, kStr}},
        {"integer", [](const J &j, std::string_view k) { return QString::number(j.integer(k)); },
         {kInt, kInt, kInt, kInt, "5", "5", "1000", kInt, kInt, kInt, kInt, kInt, kInt, "-9223372036854775808", kInt}},
        {"intOrNull", [](const J &j, std::string_view k) { return render(j.intOrNull(k)); },
         {"none", "none", kInt, kInt, "5", "5", "1000", kInt, kInt, kInt, kInt, kInt, kInt, "-9223372036854775808",
          kInt}},
        {"boolean", [](const J &j, std::string_view k) { return j.boolean(k) ? QStringLiteral("true") : QStringLiteral("false"); },
         {kBool, kBool, kBool, kBool, kBool, kBool, kBool, kBool, "true", kBool, kBool, kBool, kBool, kBool, kBool}},
        {"boolean(fallback)",
         [](const J &j, std::string_view k) { return j.boolean(k, false) ? QStringLiteral("true") : QStringLiteral("false"); },
         {"false", "false", kBool, kBool, kBool, kBool, kBool, kBool, "true", kBool, kBool, kBool, kBool, kBool, kBool}},
        {"obj", [](const J &j, std::string_view k) { return render(j.obj(k)); },
         {kObj, kObj, kObj, kObj, kObj, kObj, kObj, kObj, kObj, kObj, kObj, "{}@%1", kObj, kObj, kObj}},
        {"objOrNull", [](const J &j, std::string_view k) { return render(j.objOrNull(k)); },
         {"none", "none", kObj, kObj, kObj, kObj, kObj, kObj, kObj, kObj, kObj, "{}@%1", kObj, kObj, kObj}},
        {"objList", [](const J &j, std::string_view k) { return render(j.objList(k)); },
         {kList, kList, kList, kList, kList, kList, kList, kList, kList, "E:поле %1[0]: ожидался объект", "[{}@%1[0]]",
          kList, kList, kList, kList}},
        {"intList", [](const J &j, std::string_view k) { return render(j.intList(k)); },
         {"[]", "[]", kList, kList, kList, kList, kList, kList, kList, "[1]", kNums, kList, kList, kList, kList}},
        {"bytes", [](const J &j, std::string_view k) { return QString::fromLatin1(j.bytes(k).toHex()); },
         {kStr, kStr, "E:%1: неверный base64", "010203", kStr, kStr, kStr, kStr, kStr, kStr, kStr, kStr, kStr, kStr,
          kStr}},
        {"has", [](const J &j, std::string_view k) { return j.has(k) ? QStringLiteral("true") : QStringLiteral("false"); },
         {"false", "false", "true", "true", "true", "true", "true", "true", "true", "true", "true", "true", "true",
          "true", "true"}},
    };
    return rows;
}

// The same key read at the top, inside an object and inside a list element.
struct Placement {
    const char *name;
    QString keyPath;
    std::function<J(const Json &value, bool present)> reader;
};

Json holder(const Json &value, bool present) {
    Json object = Json::object();
    object["other"] = 1;
    if (present) {
        object["v"] = value;
    }
    return object;
}

const std::vector<Placement> &placements() {
    static const std::vector<Placement> list = {
        {"top", QStringLiteral("v"), [](const Json &v, bool present) { return J::of(holder(v, present)); }},
        {"nested", QStringLiteral("chat.peer.v"),
         [](const Json &v, bool present) {
             return J::of(Json{{"chat", {{"peer", holder(v, present)}}}}).obj("chat").obj("peer");
         }},
        {"list element", QStringLiteral("chats[2].lastMessage.v"),
         [](const Json &v, bool present) {
             Json chats = Json::array({Json::object(), Json::object(), Json{{"lastMessage", holder(v, present)}}});
             return J::of(Json{{"chats", chats}}).objList("chats").at(2).obj("lastMessage");
         }},
    };
    return list;
}

} // namespace

TEST(JGetters, EveryGetterOnEveryValueKindAtEveryDepth) {
    for (const auto &place : placements()) {
        for (const auto &row : getterRows()) {
            for (int i = 0; i < kValueCount; ++i) {
                const bool present = kValues[i] != nullptr;
                const Json value = present ? Json::parse(kValues[i]) : Json();
                const J reader = place.reader(value, present);
                const QString got = outcome([&] { return row.read(reader, "v"); });
                QString want = QString::fromUtf8(row.expected[i]);
                want.replace(QStringLiteral("%1"), place.keyPath);
                EXPECT_EQ(got, want) << row.name << " on " << (present ? kValues[i] : "absent") << " (" << place.name
                                     << ")";
            }
        }
    }
}

TEST(JGetters, RawGivesTheUndecodedValueIncludingNull) {
    const J j = J::of(Json{{"a", nullptr}, {"b", {1, "x"}}});
    EXPECT_FALSE(j.raw("missing").has_value());
    ASSERT_TRUE(j.raw("a").has_value());
    EXPECT_TRUE(j.raw("a")->is_null());
    EXPECT_EQ(*j.raw("b"), Json::parse(R"([1,"x"])"));
}

TEST(JGetters, ListElementPathsNestInsideEachOther) {
    const J j = J::decode(QByteArray(R"({"messages":[{},{"reactions":[{"at":1},{"at":"x"}]}]})"));
    const auto reactions = j.objList("messages").at(1).objList("reactions");
    try {
        (void)reactions.at(1).integer("at");
        FAIL();
    } catch (const FormatError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("поле messages[1].reactions[1].at: ожидалось целое число"));
    }
}

TEST(JGetters, BytesPathInsideANestedObject) {
    const J j = J::decode(QByteArray(R"({"m":{"body":"%%%"}})"));
    try {
        (void)j.obj("m").bytes("body");
        FAIL();
    } catch (const FormatError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("m.body: неверный base64"));
    }
}

TEST(JGetters, IntListRefusesRealsAndOutOfRangeNumbers) {
    for (const char *list : {"[1,2.0]", "[18446744073709551615]", "[1e300]", "[\"1\"]", "[null]"}) {
        const J j = J::of(Json{{"memberIds", Json::parse(list)}});
        EXPECT_EQ(outcome([&] { return render(j.intList("memberIds")); }),
                  QStringLiteral("E:поле memberIds: ожидались числа"))
            << list;
    }
    const J j = J::of(Json{{"memberIds", Json::parse("[9223372036854775807,-9223372036854775808,0]")}});
    EXPECT_EQ(j.intList("memberIds"),
              (QList<qint64>{std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min(), 0}));
}

TEST(JsonInt64, AcceptsOnlyValuesInsideTheSigned64BitRange) {
    struct Row {
        Json value;
        bool wholeReals;
        std::optional<qint64> expected;
    };
    const Row rows[] = {
        {Json::parse("9223372036854775807"), false, std::numeric_limits<qint64>::max()},
        {Json::parse("9223372036854775808"), false, std::nullopt},
        {Json::parse("-9223372036854775808"), false, std::numeric_limits<qint64>::min()},
        {Json::parse("-1e19"), true, std::nullopt},
        {Json::parse("9223372036854775808.0"), true, std::nullopt}, // exactly 2^63
        {Json::parse("-9223372036854775808.0"), true, std::numeric_limits<qint64>::min()},
        {Json::parse("9223372036854774784.0"), true, 9223372036854774784LL}, // largest double below 2^63
        {Json::parse("1e300"), true, std::nullopt},
        {Json::parse("-1e300"), true, std::nullopt},
        {Json(std::nan("")), true, std::nullopt},
        {Json(INFINITY), true, std::nullopt},
        {Json::parse("5.0"), false, std::nullopt},
        {Json::parse("5.0"), true, 5},
        {Json::parse("-0.0"), true, 0},
        {Json::parse("5.5"), true, std::nullopt},
        {Json::parse("true"), true, std::nullopt},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(tazu::jsonInt64(row.value, row.wholeReals), row.expected) << row.value.dump();
    }
}

TEST(JsonWholePart, TruncatesRealsTowardZeroInsideTheSigned64BitRange) {
    const std::pair<Json, std::optional<qint64>> rows[] = {
        {Json::parse("7"), 7},
        {Json::parse("5.9"), 5},
        {Json::parse("-5.9"), -5},
        {Json::parse("9223372036854775807"), std::numeric_limits<qint64>::max()},
        {Json::parse("9223372036854775808"), std::nullopt},
        {Json::parse("9223372036854775808.5"), std::nullopt},
        {Json::parse("-9223372036854775808.0"), std::numeric_limits<qint64>::min()},
        {Json(std::nan("")), std::nullopt},
        {Json(-INFINITY), std::nullopt},
        {Json("7"), std::nullopt},
        {Json(nullptr), std::nullopt},
    };
    for (const auto &[value, expected] : rows) {
        EXPECT_EQ(tazu::jsonWholePart(value), expected) << value.dump();
    }
}

TEST(JDecode, RefusesAnythingButOneObject) {
    struct Row {
        QByteArray text;
        std::optional<QString> message; // nothing: the parser's own text
    };
    const Row rows[] = {
        {"[1,2]", QStringLiteral("ожидался объект JSON")},
        {"5", QStringLiteral("ожидался объект JSON")},
        {"\"x\"", QStringLiteral("ожидался объект JSON")},
        {"null", QStringLiteral("ожидался объект JSON")},
        {"", std::nullopt},
        {"not json", std::nullopt},
        {"{\"a\":1", std::nullopt},
        {"{} {}", std::nullopt},
        {"{\"a\":\"\xff\"}", std::nullopt}, // ill-formed UTF-8
        {"{\"a\":\"\\ud800\"}", std::nullopt}, // a lone surrogate
        {"{\"a\":1e400}", std::nullopt},
        {QByteArray(1000, '[') + QByteArray(1000, ']'), std::nullopt},
        {"{\"a\":" + QByteArray(100, '[') + QByteArray(100, ']') + "}", std::nullopt},
    };
    for (const auto &row : rows) {
        try {
            (void)J::decode(row.text);
            ADD_FAILURE() << "accepted " << row.text.left(60).constData();
        } catch (const FormatError &e) {
            if (row.message) {
                EXPECT_EQ(e.message(), *row.message);
            }
            EXPECT_FALSE(e.message().isEmpty());
        }
    }
}

TEST(JDecode, ParserErrorsDoNotQuoteTheInput) {
    for (const char *text : {R"({"token":"secret-token)", R"({"token":"secret-token"} x)", R"({"n":1e400})"}) {
        try {
            (void)J::decode(QByteArray(text));
            ADD_FAILURE() << "accepted " << text;
        } catch (const FormatError &e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("неверный JSON"))) << e.message().toStdString();
            EXPECT_FALSE(e.message().contains(QStringLiteral("secret"))) << e.message().toStdString();
            EXPECT_FALSE(e.message().contains(QStringLiteral("1e400"))) << e.message().toStdString();
        }
    }
}

TEST(JDecode, EmptyObjectAndModerateNestingRead) {
    const J empty = J::decode(QByteArray("{}"));
    EXPECT_TRUE(empty.map().empty());
    EXPECT_TRUE(empty.path().isEmpty());

    const J nested = J::decode(QByteArray("{\"a\":") + QByteArray(30, '[') + QByteArray(30, ']') + "}");
    EXPECT_TRUE(nested.has("a"));

    // From QString as the socket hands text over.
    EXPECT_EQ(J::decode(QStringLiteral("{\"t\":\"привет\"}")).str("t"), QStringLiteral("привет"));
}

TEST(JDecode, OfRefusesANonObject) {
    EXPECT_THROW((void)J::of(Json::array()), FormatError);
    EXPECT_EQ(J::of(Json::object(), QStringLiteral("x")).path(), QStringLiteral("x"));
}

TEST(Base64, StandardWithPaddingOnly) {
    EXPECT_EQ(tazu::b64e(QByteArray::fromHex("fbff")), QStringLiteral("+/8="));
    EXPECT_EQ(tazu::b64e({}), QString());
    EXPECT_EQ(tazu::b64d(QStringLiteral("+/8="), QStringLiteral("p")), QByteArray::fromHex("fbff"));
    EXPECT_EQ(tazu::b64d(QString(), QStringLiteral("p")), QByteArray());
    for (const char *bad : {"AQI", "-_8=", "%%%%", "AQ=A", "A===", "====", "AQ I", "AQ\nI=", "AQ==AQ=="}) {
        try {
            (void)tazu::b64d(QString::fromLatin1(bad), QStringLiteral("x.y"));
            ADD_FAILURE() << "accepted " << bad;
        } catch (const FormatError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("x.y: неверный base64"));
        }
    }
    EXPECT_THROW((void)tazu::b64d(QStringLiteral("AQÄ="), QStringLiteral("p")), FormatError);
    EXPECT_THROW((void)tazu::b64d(QString::fromUtf16(u"AQ\u0000="), QStringLiteral("p")), FormatError);
}

TEST(Compact, DropsNullsAndKeepsOrder) {
    const Json in = Json{{"a", 1}, {"b", nullptr}, {"c", false}, {"d", Json::object()}};
    EXPECT_EQ(tazu::jsonText(tazu::compact(in)), QByteArray(R"({"a":1,"c":false,"d":{}})"));
}

TEST(ApiErrorJson, EmptyBodyGivesTheDefaults) {
    const auto e = tazu::ApiError::fromJson(409, J::of(Json::object()));
    EXPECT_EQ(e.status(), 409);
    EXPECT_EQ(e.code(), QStringLiteral("server_error"));
    EXPECT_EQ(e.message(), QStringLiteral("Ошибка сервера"));
    EXPECT_FALSE(e.details().has_value());
    EXPECT_EQ(tazu::jsonText(e.toJson()), QByteArray(R"({"code":"server_error","message":"Ошибка сервера"})"));
}

TEST(ApiErrorJson, FullBodyRoundTripsWithoutStatus) {
    const QByteArray body = R"({"code":"devices","message":"устарело","details":{"extra":[12],"reset":[]}})";
    const auto e = tazu::ApiError::fromJson(409, J::decode(body));
    EXPECT_EQ(e.code(), QStringLiteral("devices"));
    EXPECT_EQ(e.message(), QStringLiteral("устарело"));
    ASSERT_TRUE(e.details().has_value());
    EXPECT_EQ((*e.details())["extra"], Json::parse("[12]"));
    EXPECT_EQ(tazu::jsonText(e.toJson()), body);
    EXPECT_STREQ(e.what(), "устарело");
}

TEST(ApiErrorJson, MistypedFieldsAreFormatErrors) {
    struct Row {
        const char *body;
        const char *message;
    };
    const Row rows[] = {
        {R"({"code":5})", "поле code: ожидалась строка"},
        {R"({"message":["x"]})", "поле message: ожидалась строка"},
        {R"({"details":"x"})", "поле details: ожидался объект"},
        {R"({"details":[]})", "поле details: ожидался объект"},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(outcome([&] { return tazu::ApiError::fromJson(400, J::decode(QByteArray(row.body))).code(); }),
                  QStringLiteral("E:") + QString::fromUtf8(row.message))
            << row.body;
    }
    // A null reads as absent.
    EXPECT_EQ(tazu::ApiError::fromJson(500, J::decode(QByteArray(R"({"code":null,"details":null})"))).code(),
              QStringLiteral("server_error"));
}
