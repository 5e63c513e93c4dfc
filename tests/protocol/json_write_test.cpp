#include "protocol/json_write.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using tazu::Json;

// An object written field by field is the text the library writes for it,
// whatever the keys and values hold.
TEST(JsonObjectText, FieldByFieldIsTheLibrarysWriting) {
    struct Case {
        const char *name;
        std::string key;
        Json value;
    };
    const Case cases[] = {
        {"plain text", "k", "abc+/="},
        {"quote and backslash", "a\"b", "c\\d\"e"},
        {"control characters", "\n", std::string("\t\x01", 2)},
        {"non-ASCII", "ключ", "значение ✓"},
        {"delete character", "k", "\x7f"},
        {"negative", "n", std::numeric_limits<std::int64_t>::min()},
        {"unsigned past 63 bits", "u", std::numeric_limits<std::uint64_t>::max()},
        {"real", "r", 5.0},
        {"null", "z", nullptr},
        {"boolean", "b", true},
        {"nested", "o", Json::parse(R"({"x":[1,"y",{"z":null}]})")},
    };
    for (const Case &c : cases) {
        Json whole = Json::object();
        whole["first"] = 1;
        whole[c.key] = c.value;
        std::string out = "{";
        tazu::appendJsonField(out, "first", 1);
        tazu::appendJsonField(out, c.key, c.value);
        out += '}';
        EXPECT_EQ(out, whole.dump()) << c.name;
    }
}

// A part written on its own starts with its comma, so it can follow fields
// written elsewhere.
TEST(JsonObjectText, APartWrittenApartJoinsWithItsComma) {
    std::string head = "{";
    tazu::appendJsonField(head, "a", 1);
    std::string part;
    tazu::appendJsonField(part, "b", "x");
    std::string out = head;
    tazu::appendJsonKey(out, "c");
    out += "[]";
    out += part;
    out += '}';
    EXPECT_EQ(out, R"({"a":1,"c":[],"b":"x"})");
}
