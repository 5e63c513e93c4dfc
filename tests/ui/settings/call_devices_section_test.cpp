/*
 * Checks how CallDevicesSection turns the devices a CallDeviceAccess reports into microphone,
 * camera and output pickers, and how a pick changes the client's Prefs. The fixture puts a section
 * into the settings window and waits for its first load; the tests then find the pickers by object
 * names that equal the preference names. Devices come from an RtcEngine behind RtcDeviceAccess, or
 * from a GivenDevices that holds a fixed list or never answers. Preferences have to be stored
 * before the section is shown, as its load decides which entry is chosen.
 */
#include "given_devices.h"
#include "settings_world.h"

#include "fixtures/pulse_audio/pulse_audio.h"
#include "fixtures/test_devices/test_devices.h"

#include "app/prefs.h"
#include "app/rtc/call_device_access.h"
#include "app/rtc/rtc_engine.h"
#include "app/ui/kit/drop_down.h"
#include "app/ui/kit/list_row.h"
#include "app/ui/settings/call_devices_section.h"

#include <QSettings>

namespace tazu::test {
namespace {

using namespace std::chrono_literals;

// Expected as entry 0 of each picker; picking it removes the stored id instead of storing one.
const QString kAsSystem = QStringLiteral("Как в системе");
// Expected as the last entry, after the listed devices, when the stored id matches none of them.
const QString kNotConnected = QStringLiteral("Выбранное не подключено");

// The label defaults to empty, as for a device whose name is not known yet; fromUtf8 keeps
// Cyrillic labels intact.
RtcDevice device(const char *id, const char *kind, const char *label = "") {
    return {QString::fromUtf8(id), QString::fromUtf8(kind), QString::fromUtf8(label)};
}

class CallDevicesSectionTest : public SettingsWorld {
protected:
    void SetUp() override {
        SettingsWorld::SetUp();
        // Not owned here: the client belongs to the world, so it can be opened only after the base
        // SetUp.
        client = &open(slot());
    }
    void TearDown() override {
        // The window goes first and takes a section still shown with it. Destroying `given`
        // completes its release, which resumes calls that still hang, and by then no widget is
        // left to hear of it.
        window.reset();
        given.reset();
        engine.reset();
        SettingsWorld::TearDown();
    }
    [[nodiscard]] Prefs &prefs() const { return client->prefs(); }

    // The section over `access`, once its first load ended.
    CallDevicesSection *show(CallDeviceAccess &access, SettingsTimings timings = kSettingsTimings) {
        // The column's window owns the section. A test may delete it earlier, but has no need to.
        auto *section = new CallDevicesSection(prefs(), access, timings);
        column->addWidget(section);
        // 20 s is longer than the 10 s production limit of a listing, so a listing that is given
        // up on also ends within the wait.
        EXPECT_TRUE(spinUntil([&] { return !section->loading(); }, 20000));
        spinFor(20);
        return section;
    }
    // A second call destroys the access of the first, so the section over that one has to be
    // deleted before.
    CallDevicesSection *showGiven(QList<RtcDevice> devices) {
        given = std::make_unique<GivenDevices>(std::move(devices));
        return show(*given);
    }
    // Null when the section shows no such picker. Looked up anew on each call, because a pointer
    // kept across a reload could be stale.
    [[nodiscard]] DropDown *picker(const char *key) const {
        return window->findChild<DropDown *>(QString::fromLatin1(key));
    }
    [[nodiscard]] bool asks() const { return window->findChild<ListRow *>(QStringLiteral("showDevices")) != nullptr; }

    TazuClient *client = nullptr;
    std::unique_ptr<GivenDevices> given;
    std::unique_ptr<RtcEngine> engine;
};

// Pins the limits users get; the hanging-engine test below passes much shorter ones.
TEST(SettingsTimings, TheProductionLimits) {
    EXPECT_EQ(kSettingsTimings.deviceProbe, 30s);
    EXPECT_EQ(kSettingsTimings.deviceListing, 10s);
}

TEST_F(CallDevicesSectionTest, TheTestDevicesAreListedByLabelAndAStoredOneIsChosen) {
    // Both steps come before the engine is made, so it never runs without them.
    keepPulseAway();
    installTestDevices();
    engine = std::make_unique<RtcEngine>();
    RtcDeviceAccess access(*engine);
    prefs().setCallMicId(kTestMicHigh);
    show(access);
    ASSERT_TRUE(picker("callMicId"));
    EXPECT_EQ(picker("callMicId")->items(),
              (QStringList{kAsSystem, kTestMicLowLabel, kTestMicHighLabel, kTestMicBusyLabel, kTestMicSilentLabel}));
    EXPECT_EQ(picker("callMicId")->currentText(), kTestMicHighLabel);
    EXPECT_EQ(picker("callCamId")->items(), (QStringList{kAsSystem, kTestCamRedLabel, kTestCamBlueLabel, kTestCamBusyLabel, kTestCamDeniedLabel}));
    EXPECT_EQ(picker("callCamId")->currentText(), kAsSystem);
    ASSERT_TRUE(picker("callOutId"));
    EXPECT_TRUE(picker("callOutId")->items().contains(kTestOutputLabel));
    EXPECT_FALSE(asks());

    // Stands for a user's pick. The system entry counts as 0 and the red camera as 1, so 2 is the
    // blue one.
    emit picker("callCamId")->activated(2);
    EXPECT_EQ(prefs().callCamId(), kTestCamBlue);
    // The preference changes at once, but the picker may follow later, and may be missing for a
    // moment.
    ASSERT_TRUE(spinUntil([&] { return picker("callCamId") && picker("callCamId")->currentText() == kTestCamBlueLabel; }));
    EXPECT_EQ(prefs().callMicId(), kTestMicHigh) << "kept";
    EXPECT_EQ(testDeviceOpenings(kTestMicHigh), 0) << "listing opens nothing";
}

TEST_F(CallDevicesSectionTest, ThePrivateSoundServersDevicesAreListedByLabel) {
    ASSERT_TRUE(startPulseAudio());
    engine = std::make_unique<RtcEngine>();
    // The labels are read from the same engine the section will use, so the test need not know how
    // the sound server words them.
    const QList<RtcDevice> listed = runSync(engine->devices());
    const auto labelOf = [&](const QString &id) {
        for (const RtcDevice &d : listed) {
            if (d.deviceId == id) {
                return d.label;
            }
        }
        // An unlisted id gives an empty label too, so the asserts below catch a missing device as
        // well as an unlabelled one.
        return QString();
    };
    ASSERT_FALSE(labelOf(kPulseSource).isEmpty());
    ASSERT_FALSE(labelOf(kPulseSink).isEmpty());
    RtcDeviceAccess access(*engine);
    show(access);
    EXPECT_TRUE(picker("callMicId")->items().contains(labelOf(kPulseSource)));
    EXPECT_TRUE(picker("callOutId")->items().contains(labelOf(kPulseSink)));
}

TEST_F(CallDevicesSectionTest, DeviceListsBecomeChoices) {
    // No value in `storedMic` or `storedOut` means nothing is stored; none in `outputs` means no
    // output picker is expected, and `output` is then not read. The rows show that unlabelled
    // devices are numbered within their kind, that "default", "communications" and empty ids are
    // left out (a lone "default" output gives no picker), and that unlabelled microphones and
    // cameras bring up the asking row, while an unlabelled output alone does not.
    const struct {
        const char *name;
        QList<RtcDevice> devices;
        std::optional<QString> storedMic;
        std::optional<QString> storedOut;
        QStringList mics;
        QString mic;
        std::optional<QStringList> outputs;
        QString output;
        bool asks;
    } cases[] = {
        {"unlabelled microphones",
         {device("m1", "audioinput"), device("m2", "audioinput"), device("c1", "videoinput")},
         std::nullopt,
         std::nullopt,
         {kAsSystem, "Микрофон 1", "Микрофон 2"},
         kAsSystem,
         std::nullopt,
         {},
         true},
        {"aliases, empty ids and markup",
         {device("default", "audioinput", "Default"), device("communications", "audioinput", "Связь"),
          device("", "audioinput", "Пусто"), device("m1", "audioinput", "<b>USB</b>"), device("o1", "audiooutput", "")},
         std::nullopt,
         std::nullopt,
         {kAsSystem, "<b>USB</b>"},
         kAsSystem,
         QStringList{kAsSystem, "Голос собеседника 1"},
         kAsSystem,
         false},
        {"no output but a stored one",
         {device("m1", "audioinput", "USB")},
         std::nullopt,
         QStringLiteral("out-gone"),
         {kAsSystem, "USB"},
         kAsSystem,
         QStringList{kAsSystem, kNotConnected},
         kNotConnected,
         false},
        {"a stored microphone not connected",
         {device("m1", "audioinput", "USB"), device("default", "audiooutput", "Default")},
         QStringLiteral("mic-gone"),
         std::nullopt,
         {kAsSystem, "USB", kNotConnected},
         kNotConnected,
         std::nullopt,
         {},
         false},
    };
    for (const auto &c : cases) {
        // Both are set for each row, with no value too, since the preferences outlive the rows.
        prefs().setCallMicId(c.storedMic);
        prefs().setCallOutId(c.storedOut);
        CallDevicesSection *section = showGiven(c.devices);
        ASSERT_TRUE(picker("callMicId")) << c.name;
        EXPECT_EQ(picker("callMicId")->items(), c.mics) << c.name;
        EXPECT_EQ(picker("callMicId")->currentText(), c.mic) << c.name;
        if (c.outputs) {
            ASSERT_TRUE(picker("callOutId")) << c.name;
            EXPECT_EQ(picker("callOutId")->items(), *c.outputs) << c.name;
            EXPECT_EQ(picker("callOutId")->currentText(), c.output) << c.name;
        } else {
            EXPECT_FALSE(picker("callOutId")) << c.name;
        }
        EXPECT_EQ(asks(), c.asks) << c.name;
        // Showing the section must not rewrite a stored id, even one that is not connected: the
        // device may come back.
        EXPECT_EQ(prefs().callMicId(), c.storedMic) << c.name << ": kept";
        EXPECT_EQ(prefs().callOutId(), c.storedOut) << c.name << ": kept";
        // Deleted before its access, and before the next row, whose lookups by name could
        // otherwise find this row's pickers.
        delete section;
        given.reset();
    }
}

TEST_F(CallDevicesSectionTest, AsInTheSystemRemovesTheKey) {
    prefs().setCallMicId(QStringLiteral("m2"));
    showGiven({device("m1", "audioinput", "Первый"), device("m2", "audioinput", "Второй")});
    EXPECT_EQ(picker("callMicId")->currentText(), QStringLiteral("Второй"));
    emit picker("callMicId")->activated(0);
    EXPECT_FALSE(prefs().callMicId());
    // The key itself has to go: an empty value left in the store would not be the same as no
    // choice.
    EXPECT_FALSE(prefs().store().contains(QStringLiteral("callMicId")));
    ASSERT_TRUE(spinUntil([&] { return picker("callMicId") && picker("callMicId")->currentText() == kAsSystem; }));
}

TEST_F(CallDevicesSectionTest, AHangingEngineIsGivenUpOn) {
    given = std::make_unique<GivenDevices>(QList<RtcDevice>{}, true);
    // Short limits make both the listing and the probes run out within the test.
    CallDevicesSection *section = show(*given, SettingsTimings{50ms, 100ms});
    const QString failed = QStringLiteral("Не удалось получить список устройств: истекло время ожидания");
    EXPECT_EQ(section->error(), failed);
    ASSERT_TRUE(asks());
    window->findChild<ListRow *>(QStringLiteral("showDevices"))->click();
    // Loading has to be seen to start first; otherwise the next wait could pass on the state
    // before the click.
    ASSERT_TRUE(spinUntil([&] { return section->loading(); }));
    ASSERT_TRUE(spinUntil([&] { return !section->loading(); }));
    // Microphone first, then camera, in separate probes: the second is made although the first
    // never answered. The load before the click adds none.
    EXPECT_EQ(given->probes, (QList<std::pair<bool, bool>>{{true, false}, {false, true}})) << "each probe given up";
    EXPECT_EQ(section->error(), failed);
    ASSERT_TRUE(spinUntil([&] {
        const auto *error = window->findChild<QWidget *>(QStringLiteral("error"));
        return error && error->isVisible();
    }));
}

} // namespace
} // namespace tazu::test
