/*
 * Pins down how call signals are written, read and aged, and how the audio check turns device
 * states into messages. The signal tests build a CallSignal or parse one from JSON text, then look
 * at its fields, its leftover data and the fresh() verdict for a clock passed in by the test. The
 * audio tests build AudioCheck values by hand from short state words and compare the derived flags
 * and texts. A last test runs the real guard on this platform, waiting for its tasks with runSync.
 */
#include "app/media/audio_guard.h"
#include "app/calls/call_signal.h"
#include "support/run_sync.h"
#include "util/error.h"

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

// A fixed time in milliseconds, passed in wherever a clock is needed, so that no result depends on
// when the test runs.
constexpr qint64 kNow = 1'700'000'000'000;

TEST(CallSignalTest, WritesDataFirstAndItsOwnFieldsLast) {
    // Three of the five keys clash on purpose with the signal's own k, call and ts. The clashing
    // values must be dropped rather than kept at their old places, which is why only sdp and video
    // stand before the own fields in the expected text.
    Json data = Json::object();
    data["sdp"] = "v=0";
    data["ts"] = 5;
    data["k"] = "other";
    data["video"] = true;
    data["call"] = "nope";
    const Json json = CallSignal(QStringLiteral("offer"), QStringLiteral("c1"), data, kNow).toJson();
    // Comparing the dumped text checks the order of the keys as well as their values; comparing
    // Json objects by key would not show where a field stands.
    EXPECT_EQ(json.dump(), R"({"sdp":"v=0","video":true,"k":"offer","call":"c1","ts":1700000000000})");
}

TEST(CallSignalTest, ReadsAndRefusesAsATable) {
    struct Case {
        const char *json;
        bool reads;
        qint64 ts;
    };
    // A fractional ts is cut towards zero, so 12.9 gives 12 and -12.9 gives -12. The largest
    // qint64 still reads, while one more, or 9.3e18, is refused instead of wrapping. A number
    // inside a string is not converted, and a missing, null or wrongly typed k or call is refused
    // too.
    const Case cases[] = {
        {R"({"k":"ice","call":"c","ts":12,"c":{"x":1},"extra":"kept"})", true, 12},
        {R"({"k":"ice","call":"c","ts":12.9})", true, 12},
        {R"({"k":"ice","call":"c","ts":-12.9})", true, -12},
        {R"({"k":"ice","call":"c","ts":9223372036854775807})", true, 9223372036854775807LL},
        {R"({"k":"ice","call":"c","ts":9223372036854775808})", false, 0},
        {R"({"k":"ice","call":"c","ts":9.3e18})", false, 0},
        {R"({"k":"ice","call":"c"})", false, 0},
        {R"({"k":"ice","call":"c","ts":"12"})", false, 0},
        {R"({"k":1,"call":"c","ts":12})", false, 0},
        {R"({"k":"ice","call":null,"ts":12})", false, 0},
        {R"({"call":"c","ts":12})", false, 0},
    };
    for (const Case &c : cases) {
        const Json map = Json::parse(c.json);
        if (!c.reads) {
            EXPECT_THROW((void)CallSignal::fromJson(map), FormatError) << c.json;
            continue;
        }
        const CallSignal signal = CallSignal::fromJson(map);
        EXPECT_EQ(signal.ts(), c.ts) << c.json;
        EXPECT_EQ(signal.kind(), QStringLiteral("ice"));
        EXPECT_FALSE(signal.data().contains("k"));
        EXPECT_FALSE(signal.data().contains("call"));
        EXPECT_FALSE(signal.data().contains("ts"));
    }
    // Uses the first row by its index, so the row with the extra fields must stay first. Unknown
    // fields survive in their order, with only the signal's own three taken out.
    const CallSignal extra = CallSignal::fromJson(Json::parse(cases[0].json));
    EXPECT_EQ(extra.data().dump(), R"({"c":{"x":1},"extra":"kept"})");
}

TEST(CallSignalTest, FreshForTwoMinutesEitherWay) {
    struct Case {
        qint64 offset;
        bool fresh;
    };
    // The limit itself still counts as fresh: 120000 ms passes and 120001 does not, equally for a
    // sender whose clock is ahead or behind.
    for (const Case c : {Case{0, true}, Case{120000, true}, Case{120001, false}, Case{-120000, true},
                         Case{-120001, false}}) {
        const CallSignal signal(QStringLiteral("ice"), QStringLiteral("c"), Json::object(), kNow + c.offset);
        EXPECT_EQ(signal.fresh(kNow), c.fresh) << c.offset;
    }
    // Extreme clocks do not overflow the comparison.
    const CallSignal far(QStringLiteral("ice"), QStringLiteral("c"), Json::object(),
                         std::numeric_limits<qint64>::min());
    // The true distance here is 2^64 - 1, twice what a qint64 can hold, so subtracting one from
    // the other directly would be undefined.
    EXPECT_FALSE(far.fresh(std::numeric_limits<qint64>::max()));
}

TEST(CallSignalAudioCheckTest, TextsAsATable) {
    // When dead is true the explanation moves into micText, micOk is false and outputText stays
    // empty, so the user gets one message about the whole audio system and none about single
    // devices.
    struct Case {
        AudioCheck check;
        bool dead;
        bool micOk;
        std::optional<QString> micText;
        std::optional<QString> outputText;
        QString line;
    };
    const QString deadStopped = QStringLiteral("Звук Windows не работает: остановилась служба «Windows Audio». "
                                               "Windows перезапустит её сама через пару минут — тогда попробуйте снова");
    const QString deadHung = QStringLiteral("Звук Windows не отвечает — похоже, зависла служба «Windows Audio». "
                                            "Подождите пару минут или перезагрузите компьютер");
    // The arguments follow the order service, output, mic, with the microphone last. Both optional
    // values stay empty, and hung is false unless a row asks for it.
    const auto check = [](const char *service, const char *output, const char *mic, bool hung = false) {
        return AudioCheck{QString::fromUtf8(service), QString::fromUtf8(output), QString::fromUtf8(mic),
                          std::nullopt, std::nullopt, hung};
    };
    // Any one of four signs makes the check dead: a stopped service, the word service as the
    // output or the microphone state, or the hung flag. An unknown service alone does not, so the
    // second row still gets separate texts for its microphone and output. A state with no text of
    // its own, such as 0x8889, is quoted in the message.
    const Case cases[] = {
        {check("running", "ok", "ok"), false, true, std::nullopt, std::nullopt,
         QStringLiteral("служба running, динамики ok, микрофон ok")},
        {check("unknown", "none", "none"), false, false, QStringLiteral("Микрофон не найден — подключите его"),
         QStringLiteral("Нет динамиков или наушников — собеседника не будет слышно"),
         QStringLiteral("служба unknown, динамики none, микрофон none")},
        {check("running", "ok", "busy"), false, false, QStringLiteral("Микрофон занят другой программой"),
         std::nullopt, QStringLiteral("служба running, динамики ok, микрофон busy")},
        {check("running", "ok", "denied"), false, false,
         QStringLiteral("Windows не пускает Tazu к микрофону — разрешите в «Параметры → Конфиденциальность и "
                        "защита → Микрофон»"),
         std::nullopt, QStringLiteral("служба running, динамики ok, микрофон denied")},
        {check("running", "ok", "0x8889"), false, false,
         QStringLiteral("Микрофон не открывается (ошибка Windows 0x8889)"), std::nullopt,
         QStringLiteral("служба running, динамики ok, микрофон 0x8889")},
        {check("stopped", "none", "ok"), true, false, deadStopped, std::nullopt,
         QStringLiteral("служба stopped, динамики none, микрофон ok")},
        {check("running", "service", "ok"), true, false, deadStopped, std::nullopt,
         QStringLiteral("служба running, динамики service, микрофон ok")},
        {check("running", "ok", "service"), true, false, deadStopped, std::nullopt,
         QStringLiteral("служба running, динамики ok, микрофон service")},
        {check("running", "ok", "ok", true), true, false, deadHung, std::nullopt, QStringLiteral("звук завис")},
    };
    for (const Case &c : cases) {
        // The line serves both as the label of a failure and as a checked value. For a hung check
        // it names no device states at all, even though the row sets them.
        const QString name = c.check.toString();
        EXPECT_EQ(c.check.dead(), c.dead) << name.toStdString();
        EXPECT_EQ(c.check.micOk(), c.micOk) << name.toStdString();
        EXPECT_EQ(c.check.micText(), c.micText) << name.toStdString();
        EXPECT_EQ(c.check.outputText(), c.outputText) << name.toStdString();
        EXPECT_EQ(name, c.line);
    }
}

TEST(CallSignalAudioCheckTest, ThisPlatformAlwaysReportsWorkingAudio) {
    // The microphone id is arbitrary: the answer is the same working state, and the id is not
    // echoed back in micId.
    const AudioCheck check = runSync(AudioGuard::check(QStringLiteral("any-mic")));
    EXPECT_EQ(check.service, QStringLiteral("running"));
    EXPECT_EQ(check.output, QStringLiteral("ok"));
    EXPECT_EQ(check.mic, QStringLiteral("ok"));
    EXPECT_FALSE(check.micId);
    EXPECT_FALSE(check.outputId);
    EXPECT_FALSE(check.hung);
    EXPECT_TRUE(check.micOk());
    EXPECT_FALSE(check.micText());
    EXPECT_FALSE(check.outputText());
    EXPECT_TRUE(runSync(AudioGuard::serviceRunning()));
    EXPECT_FALSE(runSync(mediaPermission()));
}

} // namespace
} // namespace tazu::test
