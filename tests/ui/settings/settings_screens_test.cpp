// Writes (under Xvfb with TAZU_WRITE_SCREENS set) and checks the committed
// screenshots docs/screens/settings-sounds-alarms-*.png,
// settings-sound-dialog-*.png, settings-alarm-dialog-*.png,
// settings-call-devices-*.png and settings-media-*.png.
//
// Exempt from the contrast check, as their colours are fixed: the muted
// explanations and notes, the error colour of a device that is not
// connected, and the theme's primary colour of the text buttons.

#include "given_devices.h"
#include "settings_world.h"
#include "ui/home/home_screens.h"
#include "ui/support/screen_checks.h"

#include "app/look/wallpaper_store.h"
#include "app/notify/alarm.h"
#include "app/prefs.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/list_row.h"
#include "app/ui/kit/pressable.h"
#include "app/ui/kit/text_field.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/settings/alarm_section.h"
#include "app/ui/settings/call_devices_section.h"
#include "app/ui/settings/media_section.h"
#include "app/ui/settings/sound_tiles.h"

#include <QApplication>
#include <QLineEdit>

namespace tazu::test {
namespace {

constexpr int kHeaderPx = 14;

// Each test runs once per theme mode, and the mode also goes into the path of its picture.
class SettingsScreens : public SettingsWorld, public ::testing::WithParamInterface<Mode> {
protected:
    // 5368709120 is 5 * 1024^3 bytes, the limit that the usage row of the media picture is drawn
    // with.
    SettingsScreens() { _serverArgs = {QStringLiteral("--media-limit"), QStringLiteral("5368709120")}; }

    void SetUp() override {
        // The base comes first, as the theme and the window are used right after it.
        SettingsWorld::SetUp();
        theme->setMode(GetParam() == Mode::light ? ThemeMode::light : ThemeMode::dark);
        // The window must fill its own background for the palette below to show. The surface
        // colour is read once, after the mode is set, so a later change of mode would not reach
        // it.
        window->setAutoFillBackground(true);
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, QColor::fromRgba(ThemeManager::of(window.get()).scheme.surface));
        window->setPalette(palette);
    }
    void TearDown() override {
        // The window goes first, since a section inside it may still refer to the devices in
        // `given`. The base is torn down last.
        window.reset();
        given.reset();
        SettingsWorld::TearDown();
    }

    // A section's title as the page gives it.
    static QWidget *header(const QString &text) {
        // Returned without a parent: whoever places the header in a layout or a section takes it
        // over.
        auto *box = new QWidget;
        auto *column = new QVBoxLayout(box);
        column->setContentsMargins(16, 16, 16, 4);
        column->addWidget(new TextLabel(text, kHeaderPx, QFont::Medium, TextLabel::Tone::primary));
        return box;
    }
    // Shoots the window; the texts of `readable` (the window, or the dialog over it) are checked.
    void shoot(const char *name, QWidget *readable = nullptr) {
        // A focused text field draws a blinking cursor, which would make the picture depend on the
        // moment it is taken.
        if (QWidget *focused = QApplication::focusWidget()) {
            focused->clearFocus();
        }
        // No hover either, wherever the platform left the pointer.
        sendLeave(*window, [](QWidget &w) { return qobject_cast<Pressable *>(&w) != nullptr; });
        // Lets the changes of focus and hover be painted before the window is grabbed.
        spinFor(150);
        const QImage now = window->grab().toImage();
        checkScreen(now, screenPath(name, GetParam()));
        const AppTheme &colours = ThemeManager::of(window.get());
        // The comparison above covers the whole window even when a dialog is given; only the
        // contrast check narrows to the dialog. Text in the three colours passed here is exempt
        // from it.
        expectReadable(readable ? *readable : *window, now,
                       {colours.scheme.primary, colours.colors.muted, colours.scheme.error});
    }
    // Alice with a direct chat with Bob, and two rules: his, and one of another server.
    TazuClient &withRules() {
        // Must run before the alarm section is built, because the rules reach the section through
        // Alice's preferences.
        TazuClient &alice = ready(slot(), QStringLiteral("alice"));
        TazuClient &bob = ready(slot(), QStringLiteral("bobby"));
        (void)direct(bob, alice);
        // The two rules differ in what a row has to show: the first names a user of Alice's own
        // server and has no sound of its own, the second names another server and a sound file
        // with a title.
        const QList<AlarmRule> rules = {
            {.server = alice.server(), .userId = idOf(bob), .keyword = QStringLiteral("пожар"), .sound = std::nullopt},
            {.server = QStringLiteral("https://chat.example.org"),
             .userId = 7,
             .keyword = QStringLiteral("срочно"),
             .sound = Sounds::fileChoice(QString(24, QLatin1Char('a')) + QStringLiteral(".mp3"),
                                         QStringLiteral("audio/mpeg"), QStringLiteral("гудок.mp3"))},
        };
        alice.prefs().setAlarmRules(encodeAlarmRules(rules));
        return alice;
    }

    // The folder is a parameter by value, so it lives in the coroutine itself and does not depend
    // on the caller's string.
    static QCoro::Task<std::optional<QString>> fixedFolder(QString folder) { co_return folder; }

    // Owned by the fixture because the call devices section gets a reference to it; it has to
    // outlive the window's contents.
    std::unique_ptr<GivenDevices> given;
};

TEST_P(SettingsScreens, SoundsAndAlarms) {
    TazuClient &alice = withRules();
    alice.prefs().setRingSound(QStringLiteral("soft"));
    Providers &providers = providersOf(alice);
    column->addWidget(header(QStringLiteral("Звуки")));
    column->addWidget(new SoundTiles(providers, hooks()));
    auto *alarms = new AlarmSection(providers, header(QStringLiteral("Сирена по слову")), hooks());
    column->addWidget(alarms);
    // The stretch takes the spare height, so the sections stay at the top at their natural size.
    column->addStretch(1);
    window->resize(480, 640);
    // Checked before the shot, so that a picture lacking a rule is neither compared nor written.
    ASSERT_EQ(alarms->ruleRows().size(), 2);
    shoot("settings-sounds-alarms");
}

TEST_P(SettingsScreens, SoundDialog) {
    TazuClient &client = open(slot());
    // The bytes are no real audio. The test needs only the stored name, which the preference below
    // joins with a type and a title.
    const QString stored = runSync(WallpaperStore::save(QByteArray(64, 'x'), QStringLiteral("audio/ogg")));
    client.prefs().setMessageSound(Sounds::fileChoice(stored, QStringLiteral("audio/ogg"), QStringLiteral("капель.ogg")));
    auto *tiles = new SoundTiles(providersOf(client), hooks());
    column->addWidget(tiles);
    column->addStretch(1);
    window->resize(480, 640);
    tiles->messageRow().click();
    Dialog *dialog = shownDialog();
    ASSERT_TRUE(dialog);
    shoot("settings-sound-dialog", dialog);
    // Answered only after the shot, as the dialog must still be open while the window is grabbed.
    ASSERT_TRUE(answer(dialog, 0));
}

TEST_P(SettingsScreens, AlarmDialog) {
    TazuClient &alice = withRules();
    auto *alarms = new AlarmSection(providersOf(alice), header(QStringLiteral("Сирена по слову")), hooks());
    column->addWidget(alarms);
    column->addStretch(1);
    window->resize(480, 720);
    alarms->addRow().click();
    Dialog *dialog = shownDialog();
    ASSERT_TRUE(dialog);
    // The field is looked up by its object name, so renaming it in the dialog breaks this line.
    dialog->findChild<TextField *>(QStringLiteral("keyword"))->input()->insert(QStringLiteral("пожар"));
    shoot("settings-alarm-dialog", dialog);
    ASSERT_TRUE(answer(dialog, 0));
}

TEST_P(SettingsScreens, CallDevices) {
    TazuClient &client = open(slot());
    // This id is in none of the entries below, so the picture shows a chosen microphone that is
    // not connected.
    client.prefs().setCallMicId(QStringLiteral("usb-headset"));
    given = std::make_unique<GivenDevices>(QList<RtcDevice>{
        {QStringLiteral("default"), QStringLiteral("audioinput"), QStringLiteral("По умолчанию")},
        {QStringLiteral("built-in"), QStringLiteral("audioinput"), QStringLiteral("Встроенный микрофон")},
        {QStringLiteral("webcam"), QStringLiteral("videoinput"), QStringLiteral("Веб-камера HD")},
        {QStringLiteral("speakers"), QStringLiteral("audiooutput"), QStringLiteral("Динамики")},
    });
    auto *section = new CallDevicesSection(client.prefs(), *given);
    column->addWidget(section);
    column->addStretch(1);
    window->resize(480, 420);
    // The device list arrives asynchronously; a shot taken earlier would catch the loading state.
    ASSERT_TRUE(spinUntil([&] { return !section->loading(); }));
    shoot("settings-call-devices");
}

TEST_P(SettingsScreens, Media) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    // The default folder lies in the test's own home: the shot shows a chosen one.
    const QString folder = QStringLiteral("/home/alice/Загрузки/Tazu");
    // The lambda holds its own copy of the path, and each click on the folder row is answered with
    // it at once, without a real folder dialog.
    auto *section = new MediaSection(providersOf(alice), [folder](QWidget *, QString) { return fixedFolder(folder); });
    column->addWidget(section);
    column->addStretch(1);
    window->resize(560, 940);
    // The usage row appears only once the server has answered, so waiting for an idle section
    // alone could leave it out of the picture.
    ASSERT_TRUE(spinUntil([&] { return section->usageRow().isVisible() && !section->busy(); }));
    section->folderRow().click();
    ASSERT_TRUE(spinUntil([&] { return section->folderRow().subtitle() == folder; }));
    shoot("settings-media");
}

// No name generator is given, so the runs are numbered by position: /0 is light and /1 is dark.
INSTANTIATE_TEST_SUITE_P(Themes, SettingsScreens, ::testing::Values(Mode::light, Mode::dark));

} // namespace
} // namespace tazu::test
