/*
 * Checks how device key records and the map of users to devices are read from JSON and written
 * back. The record tests compare the exact JSON text, so field order and the omission of unset
 * fields are part of what they hold fixed. The map tests separate input that counts as no map,
 * input that is converted, and input that is refused with a message naming the place.
 */
#include "samples.h"

#include "protocol/device_keys.h"
#include "protocol/device_map.h"
#include "util/error.h"

#include <gtest/gtest.h>

using namespace tazu;

namespace {

} // namespace

TEST(DeviceKeyRecords, BundleWithoutOneTimeKey) {
    Json raw = test::sampleBundle();
    // An absent key must read as no value and stay absent on writing, which the comparison with
    // the same raw JSON shows.
    raw.erase("oneTimePreKey");
    const auto b = PreKeyBundleDto::fromJson(J::of(raw));
    EXPECT_FALSE(b.oneTimePreKey.has_value());
    EXPECT_EQ(jsonText(b.toJson()), jsonText(raw));
}

TEST(DeviceKeyRecords, BundleListFailsWithTheFullPath) {
    Json bundles = Json::array({test::sampleBundle()});
    bundles[0]["signedPreKey"]["signature"] = "not base64";
    // Caught by hand because the message matters: it has to carry the list index and the nested
    // field names, not just the last one. FAIL() covers the case where nothing is thrown.
    try {
        (void)readList<PreKeyBundleDto>(J::of(Json{{"bundles", bundles}}).objList("bundles"));
        FAIL();
    } catch (const FormatError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("bundles[0].signedPreKey.signature: неверный base64"));
    }
}

TEST(DeviceKeyRecords, UploadWritesOneTimeKeysAlways) {
    // The empty upload still writes its `oneTimePreKeys` list, while `signedPreKey` and a false
    // `replaceOneTime` are left out.
    DeviceKeysUpload upload;
    EXPECT_EQ(jsonText(upload.toJson()), QByteArray(R"({"oneTimePreKeys":[]})"));
    upload.replaceOneTime = true;
    EXPECT_EQ(jsonText(upload.toJson()), QByteArray(R"({"oneTimePreKeys":[],"replaceOneTime":true})"));
    // The bytes come out as base64: the single byte "k" becomes `aw==`, two characters and two of
    // padding.
    upload.signedPreKey = SignedPreKeyDto{4, QByteArray("k"), QByteArray("s")};
    upload.oneTimePreKeys = {OneTimePreKeyDto{1, QByteArray("a")}, OneTimePreKeyDto{2, QByteArray("b")}};
    EXPECT_EQ(jsonText(upload.toJson()),
              QByteArray(R"({"signedPreKey":{"id":4,"key":"aw==","signature":"cw=="},"oneTimePreKeys":[{"id":1,"key":"YQ=="},{"id":2,"key":"Yg=="}],"replaceOneTime":true})"));
}

TEST(DeviceKeyRecords, StatusDefaults) {
    const auto s = DeviceKeysStatus::fromJson(J::decode(QByteArray(R"({"deviceId":3})")));
    EXPECT_FALSE(s.registered);
    EXPECT_FALSE(s.signedPreKeyId.has_value());
    EXPECT_EQ(s.oneTimeLeft, 0);
    // Fields read as defaults are written out with their values, but the missing signed key id is
    // not.
    EXPECT_EQ(jsonText(s.toJson()), QByteArray(R"({"deviceId":3,"registered":false,"oneTimeLeft":0})"));
}

TEST(DeviceMapReading, NonObjectsGiveAnEmptyMap) {
    EXPECT_TRUE(parseDeviceMap(std::nullopt).isEmpty());
    // A top-level value of the wrong type means no devices. A wrong type inside the object is an
    // error instead, as the table of malformed input shows.
    for (const char *raw : {"null", "[1,2]", "\"x\"", "5"}) {
        EXPECT_TRUE(parseDeviceMap(Json::parse(raw)).isEmpty()) << raw;
    }
}

TEST(DeviceMapReading, ReadsInOrderAndTruncatesReals) {
    // Reals lose their fraction towards zero, so -2.9 gives -2 and 2.9 gives 2. A null list reads
    // as empty. The last number is 2^63 - 1, which a detour through double would round up to 2^63,
    // out of range.
    const auto map = parseDeviceMap(Json::parse(R"({"9":[4],"5":[1,2.0,3],"-2":null,"7":[-2.9,2.9,9223372036854775807]})"));
    const DeviceMap expected = {
        {9, {4}},
        {5, {1, 2, 3}},
        {-2, {}},
        {7, {-2, 2, std::numeric_limits<qint64>::max()}},
    };
    EXPECT_EQ(map, expected);
}

TEST(DeviceMapReading, TheSameUserTwiceKeepsThePlaceAndTheLaterList) {
    // "5" and "05" are different JSON keys but the same number. The list {1} is replaced by {3},
    // not joined with it.
    const auto map = parseDeviceMap(Json::parse(R"({"5":[1],"6":[2],"05":[3]})"));
    const DeviceMap expected = {{5, {3}}, {6, {2}}};
    EXPECT_EQ(map, expected);
}

TEST(DeviceMapReading, MalformedKeysAndListsFail) {
    struct Row {
        const char *json;
        const char *message;
    };
    // Keys must be plain integers within qint64: a plus sign, a space, a fraction or 2^63 is
    // refused. List items may be reals but must fit as well, and 9223372036854775808.0 is exactly
    // 2^63, one too many. A null item fails although a null list is accepted.
    const Row rows[] = {
        {R"({"abc":[1]})", "поле devices.abc: ожидался id пользователя"},
        {R"({"":[1]})", "поле devices.: ожидался id пользователя"},
        {R"({"+5":[1]})", "поле devices.+5: ожидался id пользователя"},
        {R"({" 5":[1]})", "поле devices. 5: ожидался id пользователя"},
        {R"({"5 ":[1]})", "поле devices.5 : ожидался id пользователя"},
        {R"({"1.5":[1]})", "поле devices.1.5: ожидался id пользователя"},
        {R"({"9223372036854775808":[1]})", "поле devices.9223372036854775808: ожидался id пользователя"},
        {R"({"5":{"a":1}})", "поле devices.5: ожидался список"},
        {R"({"5":3})", "поле devices.5: ожидался список"},
        {R"({"5":[1,"2"]})", "поле devices.5: ожидались числа"},
        {R"({"5":[null]})", "поле devices.5: ожидались числа"},
        {R"({"5":[1e300]})", "поле devices.5: ожидались числа"},
        {R"({"5":[-1e19]})", "поле devices.5: ожидались числа"},
        {R"({"5":[9223372036854775808.0]})", "поле devices.5: ожидались числа"},
        {R"({"5":[18446744073709551615]})", "поле devices.5: ожидались числа"},
    };
    for (const auto &row : rows) {
        try {
            (void)parseDeviceMap(Json::parse(row.json));
            // Records the failure without leaving the loop, so the remaining rows are still tried.
            ADD_FAILURE() << "accepted " << row.json;
        } catch (const FormatError &e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(row.message)) << row.json;
        }
    }
}
