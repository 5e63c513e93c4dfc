// The texts of the call screen and bar, the fit rule of the peer's video
// and the labels of the screen picker's tiles.
#include "recording_call_host.h"

#include "app/data/qstring_print.h"
#include "app/ui/call/call_texts.h"
#include "app/ui/call/call_video.h"
#include "app/ui/call/screen_picker.h"

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

using namespace std::chrono_literals;

// The host serves here just to build sessions with its clock; no view is involved.
TEST(CallTexts, StatusByPhase) {
    RecordingCallHost host;
    struct Case {
        CallPhase phase;
        bool video;
        bool ringing;
        std::optional<QString> endMessage;
        QString text;
    };
    // Each phase looks at different fields. Outgoing depends on whether the peer's side rings,
    // incoming on whether the call has video, and ended uses its own message when there is one and
    // a general text otherwise.
    const QList<Case> cases{
        {CallPhase::outgoing, false, false, std::nullopt, QStringLiteral("Ожидание…")},
        {CallPhase::outgoing, true, true, std::nullopt, QStringLiteral("Звонок…")},
        {CallPhase::incoming, true, false, std::nullopt, QStringLiteral("Входящий видеозвонок")},
        {CallPhase::incoming, false, false, std::nullopt, QStringLiteral("Входящий звонок")},
        {CallPhase::connecting, false, false, std::nullopt, QStringLiteral("Соединение…")},
        {CallPhase::active, false, false, std::nullopt, QStringLiteral("00:00")},
        {CallPhase::ended, false, false, std::nullopt, QStringLiteral("Звонок завершён")},
        {CallPhase::ended, false, false, QStringLiteral("Собеседник занят"), QStringLiteral("Собеседник занят")},
    };
    for (const Case &c : cases) {
        CallSession &s = host.start(c.phase, c.video);
        s.peerRinging = c.ringing;
        s.endMessage = c.endMessage;
        // Set to the present moment, so the elapsed time is under a second and reads 00:00.
        if (c.phase == CallPhase::active) {
            s.activeSince = host.clock->monotonicMs();
        }
        EXPECT_EQ(callStatusText(s), c.text);
    }
}

TEST(CallTexts, Timer) {
    // Parts of a second are cut off, not rounded: 65,999 ms stays 01:05. Hours appear from 3600 s
    // on and are not padded: 3723 s is one hour, two minutes and three seconds, 1:02:03. A
    // negative duration counts as zero.
    const QList<std::pair<std::chrono::milliseconds, QString>> cases{
        {0ms, QStringLiteral("00:00")},       {65s, QStringLiteral("01:05")},
        {65'999ms, QStringLiteral("01:05")},  {3599s, QStringLiteral("59:59")},
        {3600s, QStringLiteral("1:00:00")},   {3723s, QStringLiteral("1:02:03")},
        {36'000s, QStringLiteral("10:00:00")}, {-5s, QStringLiteral("00:00")},
    };
    for (const auto &[duration, text] : cases) {
        EXPECT_EQ(callTimer(duration), text) << duration.count();
    }
}

// The hint follows a fixed precedence. A slow sound check hides all else, a missing permission
// comes next, then slow devices, and only without these are the separate problems listed.
TEST(CallTexts, HintOrderAndRepeats) {
    RecordingCallHost host;
    struct Case {
        bool video;
        bool slowAudio;
        bool slowDevices;
        bool permission;
        std::optional<QString> mic;
        std::optional<QString> output;
        std::optional<QString> notice;
        std::optional<QString> hint;
    };
    const QString mic = QStringLiteral("Микрофон занят другой программой");
    const QString out = QStringLiteral("Выход звука недоступен");
    const QString note = QStringLiteral("Соединение восстанавливается…");
    // The second row sets everything at once and must show the sound check alone. In the last rows
    // the problems are joined in the order microphone, output, notice, with a repeated text kept
    // at its first place: microphone, note, microphone gives two lines.
    const QList<Case> cases{
        {false, false, false, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {false, true, true, true, mic, out, note, QStringLiteral("Проверяю звук Windows…")},
        {true, false, true, true, mic, std::nullopt, std::nullopt,
         QStringLiteral("Разрешите Tazu доступ к микрофону и камере")},
        {false, false, true, true, std::nullopt, std::nullopt, std::nullopt,
         QStringLiteral("Разрешите Tazu доступ к микрофону")},
        {true, false, true, false, std::nullopt, std::nullopt, std::nullopt,
         QStringLiteral("Микрофон или камера долго не отвечает — система открывает звуковое устройство…")},
        {false, false, true, false, std::nullopt, std::nullopt, std::nullopt,
         QStringLiteral("Микрофон долго не отвечает — система открывает звуковое устройство…")},
        {false, false, false, false, mic, out, note, mic + u'\n' + out + u'\n' + note},
        {false, false, false, false, std::nullopt, out, note, out + u'\n' + note},
        {false, false, false, false, mic, mic, mic, mic},
        {false, false, false, false, mic, note, mic, mic + u'\n' + note},
    };
    for (const Case &c : cases) {
        CallSession &s = host.start(CallPhase::active, c.video);
        s.slowAudioCheck = c.slowAudio;
        s.slowDevices = c.slowDevices;
        s.needsPermission = c.permission;
        s.micProblem = c.mic;
        s.outputProblem = c.output;
        s.notice = c.notice;
        EXPECT_EQ(callHintText(s), c.hint);
        // The fields stay as set, so this proves that the ended phase alone silences the hint,
        // whatever the row.
        s.phase = CallPhase::ended;
        EXPECT_EQ(callHintText(s), std::nullopt);
    }
}

// The peer's video fills the box when both have the same orientation, and is fitted inside
// otherwise, so that cropping stays moderate.
TEST(CallTexts, FitOfThePeersVideo) {
    const QSize wide(1280, 800);
    const QSize tall(400, 800);
    struct Case {
        QSize video;
        int rotation;
        QSize box;
        bool screen;
        bool covers;
    };
    // Rotation is applied before comparing: 480 by 640 turned by 90 or 270 becomes wide and covers
    // the wide box, while 180 changes nothing. A square covers the wide box. A shared screen is
    // not cropped even when its shape matches, and a size not yet known does not cover.
    const QList<Case> cases{
        {{640, 480}, 0, wide, false, true},    {{480, 640}, 0, wide, false, false},
        {{480, 640}, 0, tall, false, true},    {{640, 480}, 0, tall, false, false},
        {{640, 640}, 0, wide, false, true},    {{480, 640}, 90, wide, false, true},
        {{480, 640}, 270, wide, false, true},  {{640, 480}, 90, wide, false, false},
        {{640, 480}, 180, wide, false, true},  {{1920, 1080}, 0, wide, true, false},
        {{}, 0, wide, false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(videoCoversByDefault(c.video, c.rotation, c.box, c.screen), c.covers)
            << c.video.width() << "x" << c.video.height() << " r" << c.rotation << " in " << c.box.width() << "x"
            << c.box.height();
    }
}

// Builds a source whose id joins kind and number, so ("window", 5) becomes window:5. The name is
// empty unless given.
RtcDisplaySource source(const char *kind, int n, const QString &name = {}) {
    return {QStringLiteral("%1:%2").arg(QLatin1String(kind)).arg(n), QLatin1String(kind), name, std::nullopt};
}

TEST(CallTexts, PickerTiles) {
    struct Case {
        QList<RtcDisplaySource> sources;
        QStringList labels;
        QStringList ids;
    };
    // Screens come before windows, and windows keep their order. A lone screen is called the whole
    // screen, while several are numbered from 1 although their ids start at 0. A window with an
    // empty or blank name gets a general label, and markup in a name stays as it is.
    const QList<Case> cases{
        {{source("window", 5, QStringLiteral("Почта")), source("screen", 0), source("window", 6, QStringLiteral("<b>x</b>"))},
         {QStringLiteral("Весь экран"), QStringLiteral("Почта"), QStringLiteral("<b>x</b>")},
         {QStringLiteral("screen:0"), QStringLiteral("window:5"), QStringLiteral("window:6")}},
        {{source("screen", 0), source("screen", 1)},
         {QStringLiteral("Экран 1"), QStringLiteral("Экран 2")},
         {QStringLiteral("screen:0"), QStringLiteral("screen:1")}},
        {{source("window", 9), source("window", 10, QStringLiteral("  "))},
         {QStringLiteral("Окно"), QStringLiteral("Окно")},
         {QStringLiteral("window:9"), QStringLiteral("window:10")}},
    };
    for (const Case &c : cases) {
        const PickerTiles tiles = pickerTiles(c.sources);
        EXPECT_EQ(tiles.labels, c.labels);
        QStringList ids;
        // The ids are compared as well as the labels because the two lists run in parallel: if
        // only the labels were reordered, a tile would share another source than the one it names.
        for (const RtcDisplaySource &s : tiles.sources) {
            ids.append(s.id);
        }
        EXPECT_EQ(ids, c.ids);
    }
}

} // namespace
} // namespace tazu::test
