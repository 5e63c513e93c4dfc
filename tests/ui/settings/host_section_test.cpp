// The own-server section with the run given by the test, end to end over the
// loopback sshd to a second stand-in server, and its screenshots
// docs/screens/host-section-*.png (written under Xvfb with TAZU_WRITE_SCREENS).
//
// Exempt from the contrast check, as their colours are fixed: the muted
// introduction and helper text.

#include "ui/settings/settings_view_world.h"
#include "ui/support/screen_checks.h"

#include "fixtures/host_stubs/host_stubs.h"
#include "fixtures/loopback_sshd/loopback_sshd.h"
#include "server/support/dev_server_process.h"
#include "support/test_certs.h"
#include "ui/home/home_screens.h"

#include "app/host/host_keys.h"
#include "app/host/host_log.h"
#include "app/prefs.h"
#include "app/state/tazu_client.h"
#include "app/ui/kit/icon_button.h"
#include "app/ui/kit/pressable.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/kit/text_field.h"
#include "app/ui/settings/host_log_box.h"
#include "app/ui/settings/host_section.h"
#include "util/completer.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace tazu::test {
namespace {

// The text a keyRefused error is expected to turn into once the section shows it.
const QString kKeyRefused = QStringLiteral("Ключ сервера не принят");

// What the section handed to the run, and what the run does.
struct FakeRun {
    // Filled as a run starts, before the key question and the gate, so its size counts the runs
    // started.
    QStringList passwords;
    QList<HostTarget> targets;
    // Logged only after the key question and the gate are passed, so a refused run logs nothing.
    QStringList pieces;
    // When set, the run puts `key` to the section's check and goes on only if that is accepted.
    bool asksKey = false;
    QString key = QStringLiteral("SHA256:abc");
    // When set, the run ends only once the test completes it.
    std::optional<Completer<>> gate;
    // A success by default; its address is the one the switch button offers. The last member is
    // the error text, absent here.
    HostInstallResult result{true, QStringLiteral("https://203.0.113.10"), std::nullopt};
};

// Plays the install in a fixed order: note the input, ask about the key, wait at the gate, log the
// pieces, return the result. The arguments are taken by value, so they live in the coroutine's
// frame across each wait, even when the section that started the run is gone.
QCoro::Task<HostInstallResult> fakeInstall(std::shared_ptr<FakeRun> fake, HostKeyCheck check, HostLogOut log,
                                           QString password, HostTarget target) {
    fake->passwords << password;
    fake->targets << target;
    if (fake->asksKey) {
        QCoro::Task<bool> asked = check(fake->key);
        const bool accepted = co_await std::move(asked);
        if (!accepted) {
            // Ends the run as a failure with a text made from the error, before the gate and the
            // pieces.
            co_return HostInstallResult{false, std::nullopt,
                                        _human(HostRunError(HostRunError::Kind::keyRefused, {}), password)};
        }
    }
    if (fake->gate) {
        co_await *fake->gate;
    }
    // The pieces are read only now, after the waits, so a test can still change them while the run
    // is held.
    for (const QString &piece : fake->pieces) {
        log(piece);
    }
    co_return fake->result;
}

// Stands in for switching servers: notes the address and does nothing else, so these tests check
// only that the section asks for it.
QCoro::Task<void> recordSwitch(std::shared_ptr<QStringList> switched, QString url) {
    switched->append(url);
    co_return;
}

// Waits up to 5 s for a dialog that is visible and not yet answered. An answered one may stay in
// the widget tree for a while, so finished dialogs are passed over; without that, a second
// question could be mistaken for the first. Null when none turned up or the last one found is
// finished.
Dialog *openDialog(QWidget &window) {
    Dialog *dialog = nullptr;
    (void)spinUntil(
        [&] {
            dialog = window.findChild<Dialog *>();
            return dialog && dialog->isVisible() && !dialog->isFinished();
        },
        5000);
    return dialog && !dialog->isFinished() ? dialog : nullptr;
}

// A themed window with one section over a fake run.
class HostSectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Holds for the whole process, so TearDown has to set it back for the tests that follow.
        Animation::setReducedMotion(true);
        theme = std::make_unique<ThemeManager>([]() -> QCoro::Task<std::optional<bool>> { co_return std::nullopt; });
        window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        // The callbacks below hold these shared pointers and not the fixture, so a run that
        // outlives the section still has its data.
        auto fake = run;
        auto switched = switches;
        // The gap the settings page puts above it.
        auto *header = new QWidget;
        header->setFixedHeight(8);
        // The section reaches the outside only through these two callbacks, so no SSH connection
        // and no change of server takes place in these tests.
        section = new HostSection(
            header, prefs, [switched](QString url) { return recordSwitch(switched, std::move(url)); },
            [fake](HostKeyCheck check, HostLogOut log, QString password, HostTarget target) {
                return fakeInstall(fake, std::move(check), std::move(log), std::move(password), std::move(target));
            });
        // The window owns the section from here on; `section` only points to it.
        column->addWidget(section);
        column->addStretch();
        theme->attach(*window);
        window->resize(720, 900);
        window->show();
        // The tests click widgets and ask whether they are visible, which means something only in
        // a window that is really shown.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        // The window goes before the theme attached to it. The preferences, which the section
        // uses, are a member and so outlive both.
        window.reset();
        theme.reset();
        Animation::setReducedMotion(false);
    }

    // Sets all four fields, so a domain left from an earlier call is emptied unless a new one is
    // given.
    void fill(const QString &address, const QString &user, const QString &password, const QString &domain = {}) const {
        section->addressField()->setText(address);
        section->userField()->setText(user);
        section->passwordField()->setText(password);
        section->domainField()->setText(domain);
    }
    // Presses the install button and waits for the run's end.
    void install() const {
        QTest::mouseClick(section->installButton(), Qt::LeftButton);
        // Fits only runs that end by themselves. With a key question nobody answers, or a gate
        // nobody completes, the wait fails after 10 s; such tests click the button directly.
        EXPECT_TRUE(spinUntil([this] { return !section->isRunning(); }, 10000));
    }

    // Declared before `prefs`, whose file lies in it: members are made in this order and destroyed
    // in reverse, so the directory outlasts the settings.
    QTemporaryDir prefsDir;
    Prefs prefs{std::make_unique<QSettings>(prefsDir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat)};
    // The install callback shares this object, so a test may change its members at any time, but
    // must not put another object in its place.
    std::shared_ptr<FakeRun> run = std::make_shared<FakeRun>();
    std::shared_ptr<QStringList> switches = std::make_shared<QStringList>();
    std::unique_ptr<ThemeManager> theme;
    std::unique_ptr<QWidget> window;
    HostSection *section = nullptr;
};


TEST_F(HostSectionTest, InputProblemsShowBeforeAnythingStarts) {
    struct Case {
        const char *name;
        QString address, user, password, domain, error;
    };
    // Each row spoils one field of an otherwise good input. A user of two blanks counts as
    // missing, and port 99999 is above 65535, the highest there is. A bad domain shares its
    // message with a bad address.
    const std::vector<Case> cases = {
        {"no address", {}, QStringLiteral("root"), QStringLiteral("pw"), {}, QStringLiteral("Укажите адрес сервера")},
        {"no user", QStringLiteral("203.0.113.10"), QStringLiteral("  "), QStringLiteral("pw"), {},
         QStringLiteral("Укажите пользователя SSH")},
        {"a bad port", QStringLiteral("203.0.113.10:99999"), QStringLiteral("root"), QStringLiteral("pw"), {},
         QStringLiteral("Проверьте адрес и пользователя")},
        {"a bad host", QStringLiteral("bad host!"), QStringLiteral("root"), QStringLiteral("pw"), {},
         QStringLiteral("Проверьте адрес и пользователя")},
        {"a bad domain", QStringLiteral("203.0.113.10"), QStringLiteral("root"), QStringLiteral("pw"),
         QStringLiteral("a b.example"), QStringLiteral("Проверьте адрес и пользователя")},
        {"no password", QStringLiteral("203.0.113.10"), QStringLiteral("root"), {}, {},
         QStringLiteral("Укажите пароль SSH")},
    };
    for (const auto &c : cases) {
        fill(c.address, c.user, c.password, c.domain);
        QTest::mouseClick(section->installButton(), Qt::LeftButton);
        // Read right after the click without waiting: the input is checked before anything
        // asynchronous starts.
        EXPECT_EQ(section->error(), c.error) << c.name;
        EXPECT_FALSE(section->isRunning()) << c.name;
    }
    // No row reached the install callback, which would have noted even an empty password.
    EXPECT_TRUE(run->passwords.isEmpty());
}

// Blanks can be a real password, so it must not be trimmed or taken for a missing one, unlike the
// user's name in the test above.
TEST_F(HostSectionTest, APasswordOfBlanksReachesTheRunAsTyped) {
    fill(QStringLiteral("203.0.113.10:2222"), QStringLiteral("root"), QStringLiteral("   "));
    install();
    EXPECT_EQ(run->passwords, QStringList{QStringLiteral("   ")});
    ASSERT_EQ(run->targets.size(), 1);
    EXPECT_EQ(run->targets[0].sshPort, 2222);
    EXPECT_EQ(section->error(), QString());
}

TEST_F(HostSectionTest, AfterASuccessOnlyTheTargetFieldsHideTheSwitch) {
    run->pieces = {QStringLiteral("шаг 1\n"), QStringLiteral("TAZU_READY https://203.0.113.10\n")};
    fill(QStringLiteral("203.0.113.10"), QStringLiteral("root"), QStringLiteral("secret"));
    install();
    EXPECT_TRUE(section->switchButton()->isVisible());
    EXPECT_EQ(section->switchButton()->text(), QStringLiteral("Переключиться на https://203.0.113.10"));
    EXPECT_EQ(section->passwordField()->text(), QString()) << "cleared after a success";
    // The pieces are joined as they come; the line breaks are their own.
    EXPECT_EQ(section->logBox()->text(), QStringLiteral("шаг 1\nTAZU_READY https://203.0.113.10\n"));

    // The password is not part of the target, so the offered address still holds. A new domain is,
    // and the button would then offer a server the fields no longer describe.
    section->passwordField()->setText(QStringLiteral("new"));
    EXPECT_TRUE(section->switchButton()->isVisible());
    section->domainField()->setText(QStringLiteral("chat.example.org"));
    EXPECT_FALSE(section->switchButton()->isVisible());
}

TEST_F(HostSectionTest, TheSwitchClearsThePasswordFirst) {
    fill(QStringLiteral("203.0.113.10"), QStringLiteral("root"), QStringLiteral("secret"));
    install();
    // The success has already cleared the field, so it is filled again; otherwise the check below
    // would pass without the switch clearing anything.
    section->passwordField()->setText(QStringLiteral("typed again"));
    QTest::mouseClick(section->switchButton(), Qt::LeftButton);
    // Checked before waiting for the switch, as the password has to be gone by the time the switch
    // is under way.
    EXPECT_EQ(section->passwordField()->text(), QString());
    EXPECT_TRUE(spinUntil([this] { return switches->size() == 1; }, 5000));
    EXPECT_EQ(*switches, QStringList{QStringLiteral("https://203.0.113.10")});
}

TEST_F(HostSectionTest, ARefusedKeyShowsItsTextAndAClickOutsideDoesNotAnswer) {
    run->asksKey = true;
    fill(QStringLiteral("203.0.113.10"), QStringLiteral("root"), QStringLiteral("secret"));
    // Not install(): the run now waits for an answer to the key question, and so would the test.
    QTest::mouseClick(section->installButton(), Qt::LeftButton);
    Dialog *dialog = openDialog(*window);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(section->isRunning());
    // While a run is under way the button is disabled and the address locked, so a second run
    // cannot start and the target cannot change under the first.
    EXPECT_FALSE(section->installButton()->isEnabled());
    EXPECT_EQ(section->installButton()->text(), QStringLiteral("Поднимаю сервер…"));
    EXPECT_FALSE(section->addressField()->isEnabled());
    auto *print = dialog->findChild<QLabel *>(QStringLiteral("hostKeyFingerprint"));
    ASSERT_NE(print, nullptr);
    EXPECT_EQ(print->text(), QStringLiteral("SHA256:abc"));
    EXPECT_TRUE(print->textInteractionFlags() & Qt::TextSelectableByMouse);
    // The eye stands in the middle of the password's box, whatever the layout did.
    EXPECT_EQ(section->passwordField()->height(), section->passwordField()->sizeHint().height());
    // The eye's position counts from its parent, so this compares the middle of the eye with the
    // middle of the box it stands in.
    EXPECT_EQ(section->eyeButton()->y() + section->eyeButton()->height() / 2, section->passwordField()->height() / 2);

    // The dialog widget reaches beyond the question it shows, so a point 2 pixels from its corner
    // is a click outside the question.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(2, 2));
    spinFor(100);
    EXPECT_FALSE(dialog->isFinished()) << "a click outside does not close it";
    // Action 0 refuses the key, action 1 accepts it.
    dialog->action(0)->click();
    EXPECT_TRUE(spinUntil([this] { return !section->isRunning(); }, 5000));
    EXPECT_EQ(section->error(), kKeyRefused);
    EXPECT_FALSE(section->switchButton()->isVisible());
    EXPECT_EQ(section->passwordField()->text(), QStringLiteral("secret")) << "kept for another try";
}

TEST_F(HostSectionTest, AnAcceptedKeyIsNotAskedAgainAndAChangedOneIsAskedWithAWarning) {
    run->asksKey = true;
    fill(QStringLiteral("203.0.113.10"), QStringLiteral("root"), QStringLiteral("secret"));
    QTest::mouseClick(section->installButton(), Qt::LeftButton);
    Dialog *first = openDialog(*window);
    ASSERT_NE(first, nullptr);
    // With no key accepted before, there is no earlier fingerprint to show.
    EXPECT_EQ(first->findChild<QLabel *>(QStringLiteral("hostKeyBefore")), nullptr);
    // Accepting also stores the key for this target, which the next two runs rely on.
    first->action(1)->click();
    ASSERT_TRUE(spinUntil([this] { return !section->isRunning(); }, 5000));
    EXPECT_EQ(section->error(), QString());

    // The same key again: the run goes on without a question.
    fill(QStringLiteral("203.0.113.10"), QStringLiteral("root"), QStringLiteral("secret"));
    // Passes only if the stored key answers the check: a dialog would keep the run going until the
    // wait fails.
    install();
    EXPECT_EQ(section->error(), QString());

    // The target stays the same and only its key differs, which is what makes this question a
    // warning.
    run->key = QStringLiteral("SHA256:new");
    fill(QStringLiteral("203.0.113.10"), QStringLiteral("root"), QStringLiteral("secret"));
    QTest::mouseClick(section->installButton(), Qt::LeftButton);
    Dialog *changed = openDialog(*window);
    ASSERT_NE(changed, nullptr);
    // The warning is looked for among all the dialog's labels, and on failure their texts are
    // joined into the message.
    const QStringList texts = [changed] {
        QStringList all;
        for (const TextLabel *label : changed->findChildren<TextLabel *>()) {
            all.append(label->text());
        }
        return all;
    }();
    EXPECT_TRUE(texts.contains(QStringLiteral("Ключ сервера изменился"))) << texts.join(u'|').toStdString();
    auto *now = changed->findChild<QLabel *>(QStringLiteral("hostKeyFingerprint"));
    auto *before = changed->findChild<QLabel *>(QStringLiteral("hostKeyBefore"));
    ASSERT_TRUE(now && before);
    // The new fingerprint and the one accepted before stand side by side, each in its own label,
    // so they must not be swapped.
    EXPECT_EQ(now->text(), QStringLiteral("SHA256:new"));
    EXPECT_EQ(before->text(), QStringLiteral("SHA256:abc"));
    changed->action(0)->click();
    EXPECT_TRUE(spinUntil([this] { return !section->isRunning(); }, 5000));
    EXPECT_EQ(section->error(), kKeyRefused);
}

// A result may fail without saying why; the section then needs a text of its own, or the failure
// would look like a success with no address.
TEST_F(HostSectionTest, AFailureWithoutAMessageSaysTheInstallFailed) {
    run->result = HostInstallResult{false, std::nullopt, std::nullopt};
    fill(QStringLiteral("203.0.113.10"), QStringLiteral("root"), QStringLiteral("secret"));
    install();
    EXPECT_EQ(section->error(), QStringLiteral("Не удалось поднять сервер"));
}

TEST_F(HostSectionTest, LeavingThePageLetsTheRunEndUnseen) {
    // Set before the click, so the run stops at the gate and is still going when the section is
    // deleted.
    run->gate = Completer<>();
    run->pieces = {QStringLiteral("шаг\n")};
    fill(QStringLiteral("203.0.113.10"), QStringLiteral("root"), QStringLiteral("secret"));
    QTest::mouseClick(section->installButton(), Qt::LeftButton);
    EXPECT_TRUE(section->isRunning());
    // The window would delete the section later; deleting it here stands for leaving the page in
    // the middle of a run.
    delete section;
    section = nullptr;
    // Resumes the run, which now logs its piece and returns its result with no section left. The
    // spin after it gives a late call into the deleted section time to show up.
    run->gate->complete();
    spinFor(100);
    EXPECT_EQ(run->passwords.size(), 1) << "the run went on, its pieces and result unshown";
}

TEST_F(HostSectionTest, TheEyeShowsAndHidesThePassword) {
    // The line edit inside the field, since the echo mode belongs to it and not to the field
    // around it.
    QLineEdit *input = section->passwordField()->input();
    EXPECT_EQ(input->echoMode(), QLineEdit::Password);
    QTest::mouseClick(section->eyeButton(), Qt::LeftButton);
    EXPECT_EQ(input->echoMode(), QLineEdit::Normal);
    // The tooltip names what the next click does: with the password shown, it offers to hide it.
    EXPECT_EQ(section->eyeButton()->toolTip(), QStringLiteral("Скрыть пароль"));
    QTest::mouseClick(section->eyeButton(), Qt::LeftButton);
    EXPECT_EQ(input->echoMode(), QLineEdit::Password);
}

TEST_F(HostSectionTest, TheLogIsPlainTextKeptToItsLimitAndFollowsItsEnd) {
    run->pieces = {QStringLiteral("<b>не жирный</b>\n")};
    // 300 lines of 1001 characters make 300300, enough to push the first piece out of the log.
    for (int i = 0; i < 300; ++i) {
        run->pieces << QString(1000, QLatin1Char('x')) + QLatin1Char('\n');
    }
    fill(QStringLiteral("203.0.113.10"), QStringLiteral("root"), QStringLiteral("secret"));
    install();
    HostLogBox *box = section->logBox();
    EXPECT_LE(box->text().size(), kHostLogLimit);
    // The box stops growing at 240 pixels and scrolls from there on.
    EXPECT_LE(box->height(), 240);
    EXPECT_FALSE(box->text().contains(QStringLiteral("не жирный"))) << "the oldest text went first";
    QScrollBar *bar = box->edit()->verticalScrollBar();
    // The scroll range is settled only when the text is laid out, hence the wait. A maximum above
    // 0 is asked for because a bar with nothing to scroll is at its end as well.
    EXPECT_TRUE(spinUntil([bar] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }, 5000));

    // The marked-up piece has been dropped from the log above, so a fresh box shows that tags stay
    // as typed.
    HostLogBox plain;
    plain.append(QStringLiteral("<b>x</b>"));
    EXPECT_EQ(plain.text(), QStringLiteral("<b>x</b>"));
}

// The section on the settings page, over the loopback sshd running the real
// script with the stubs, to a second stand-in server over TLS whose address
// is given as the domain.
class HostSectionLive : public SettingsViewWorld {
protected:
    // Set in the constructor because GoogleTest calls SetUp only afterwards, so the world's setup
    // already finds it.
    HostSectionLive() { _tls = true; }
};

TEST_F(HostSectionLive, InstallsOverSshAndSwitchesToTheNewServersSignIn) {
    const QString why = LoopbackSshd::unavailable();
    // A machine that cannot run the loopback sshd skips the test and gives the reason, instead of
    // failing.
    if (!why.isEmpty()) {
        GTEST_SKIP() << why.toStdString();
    }
    // The certificate is issued by the world's own authority, and is written to files because the
    // server takes paths.
    const TlsIdentity identity = _ca->issueServer();
    const QString cert = _dir.filePath(QStringLiteral("second.crt"));
    const QString key = _dir.filePath(QStringLiteral("second.key"));
    for (const auto &[path, bytes] : {std::pair{cert, identity.certificatePem}, std::pair{key, identity.keyPem}}) {
        // The file closes at the end of each pass, so both are fully written before the server
        // reads them.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    DevServerProcess second;
    // Started before the install because its port is part of the domain typed below: the script is
    // a stubbed run and brings up no server that could be switched to.
    ASSERT_TRUE(second.start(_dir.filePath(QStringLiteral("second")),
                             {QStringLiteral("--tls-cert"), cert, QStringLiteral("--tls-key"), key}));
    const QString secondUrl = QStringLiteral("https://127.0.0.1:%1").arg(second.port());

    // Declared before the sshd that works in its home and path, so it is destroyed after it.
    HostStubs stubs;
    ASSERT_TRUE(stubs.isValid());
    LoopbackSshd::Options options;
    options.home = stubs.home();
    options.path = stubs.path();
    options.environment << QStringLiteral("TAZU_STUB_STATE=") + stubs.state();
    LoopbackSshd sshd(options);
    ASSERT_TRUE(sshd.error().isEmpty()) << sshd.error().toStdString();
    // Can only come now: the user and group to hand the stubs to are asked from the sshd once it
    // exists.
    stubs.handOver(sshd.uid(), sshd.gid());

    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    host(alice);
    show(SettingsSection::host);
    auto *section = page->findChild<HostSection *>();
    ASSERT_NE(section, nullptr);
    // Two ports are in play: the address carries that of the sshd, the domain below that of the
    // second server.
    section->addressField()->setText(QStringLiteral("127.0.0.1:%1").arg(sshd.port()));
    section->userField()->setText(LoopbackSshd::user());
    section->passwordField()->setText(LoopbackSshd::password());
    section->domainField()->setText(QStringLiteral("127.0.0.1:%1").arg(second.port()));
    QTest::mouseClick(section->installButton(), Qt::LeftButton);
    // This host's key was never accepted before, so the run stops at the question until it is
    // answered.
    press(QStringLiteral("Принять"));
    ASSERT_TRUE(spinUntil([section] { return !section->isRunning(); }, 60000));
    // On a failure the whole log is printed, as the script's own output tells most about the
    // cause.
    EXPECT_EQ(section->error(), QString()) << section->logBox()->text().toStdString();
    EXPECT_TRUE(section->logBox()->text().contains(QStringLiteral("TAZU_READY ") + secondUrl + '\n'));
    EXPECT_TRUE(section->logBox()->text().contains(sshd.fingerprint()));
    EXPECT_EQ(section->switchButton()->text(), QStringLiteral("Переключиться на ") + secondUrl);

    section->passwordField()->setText(QStringLiteral("typed again"));
    QTest::mouseClick(section->switchButton(), Qt::LeftButton);
    EXPECT_EQ(section->passwordField()->text(), QString());
    // The switch is complete once the client names the new server and is signed out there, since
    // its session belonged to the old one.
    EXPECT_TRUE(spinUntil(
        [&alice, &secondUrl] { return alice.server() == secondUrl && alice.status() == AuthStatus::loggedOut; }, 15000))
        << alice.server().toStdString();
}

// The section after a run: its log and the switch button.
class HostSectionScreens : public HostSectionTest, public ::testing::WithParamInterface<Mode> {
protected:
    // The window in the parameter's theme over the page's surface colour.
    void themed() {
        theme->setMode(GetParam() == Mode::light ? ThemeMode::light : ThemeMode::dark);
        // The current theme reaches its target over time, and a picture taken on the way would
        // show colours of neither mode. The surface colour below is read after this wait for the
        // same reason.
        ASSERT_TRUE(QTest::qWaitFor([this] { return theme->current() == theme->target(); }, 3000));
        // The bare test window has no page behind the section, so it paints the surface itself.
        window->setAutoFillBackground(true);
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, QColor::fromRgba(ThemeManager::of(window.get()).scheme.surface));
        window->setPalette(palette);
    }
};

TEST_P(HostSectionScreens, ALogAndTheSwitch) {
    themed();
    run->pieces = {QStringLiteral("Подключаюсь к root@203.0.113.10:22…\n"),
                   QStringLiteral("Ключ сервера (ssh-ed25519): SHA256:q8XfJ1bOa2ZkU3Lc4y0nWm5VtR7sPdE9hGxKiYu6A1c\n"),
                   QStringLiteral("Ставлю git, curl и openssl…\n"), QStringLiteral("Docker уже есть.\n"),
                   QStringLiteral("Скачиваю Tazu…\n"), QStringLiteral("Выпускаю сертификат…\n"),
                   QStringLiteral("TAZU_READY https://203.0.113.10\n")};
    fill(QStringLiteral("203.0.113.10"), QStringLiteral("root"), QStringLiteral("secret"));
    install();
    // Done after the run, because the log and the switch button change the section's height; the
    // picture then fits what is shown.
    window->resize(720, section->heightForWidth(720) + 16);
    // A focused field would bring its caret and focus look into the picture, and a caret blinks.
    if (QWidget *focused = QApplication::focusWidget()) {
        focused->clearFocus();
    }
    // Tells the pressable widgets that the pointer has left, so no hover look from the click stays
    // in the picture.
    sendLeave(*window, [](QWidget &w) { return qobject_cast<Pressable *>(&w) != nullptr; });
    spinFor(200);
    const QImage now = window->grab().toImage();
    checkScreen(now, screenPath("host-section", GetParam()));
    const AppTheme &colours = ThemeManager::of(window.get());
    // The muted colour is exempt from the contrast check, as said at the top.
    expectReadable(*window, now, {colours.colors.muted});
}

// The question when the machine shows another key than the one accepted before.
TEST_P(HostSectionScreens, AChangedKey) {
    themed();
    // Stored under the same address and user that fill() enters below, or the key would count as a
    // first one and the dialog would show no warning.
    HostKeys(prefs).remember(HostTarget::parse({}, QStringLiteral("203.0.113.10"), QStringLiteral("root")),
                             QStringLiteral("SHA256:q8XfJ1bOa2ZkU3Lc4y0nWm5VtR7sPdE9hGxKiYu6A1c"));
    run->asksKey = true;
    run->key = QStringLiteral("SHA256:Zr3kP0sW9vB2nQ7cE5tY1uH8mL4xJ6aD0fG2iK9oR3e");
    fill(QStringLiteral("203.0.113.10"), QStringLiteral("root"), QStringLiteral("secret"));
    QTest::mouseClick(section->installButton(), Qt::LeftButton);
    Dialog *dialog = openDialog(*window);
    ASSERT_NE(dialog, nullptr);
    sendLeave(*window, [](QWidget &w) { return qobject_cast<Pressable *>(&w) != nullptr; });
    spinFor(200);
    const QImage now = window->grab().toImage();
    checkScreen(now, screenPath("host-section-key-changed", GetParam()));
    // The question is answered so that the run ends before TearDown destroys the window.
    dialog->action(0)->click();
    EXPECT_TRUE(spinUntil([this] { return !section->isRunning(); }, 5000));
}

// Runs each screen test once per theme and names the runs "light" and "dark" instead of by number.
INSTANTIATE_TEST_SUITE_P(Modes, HostSectionScreens, ::testing::Values(Mode::light, Mode::dark),
                         [](const auto &info) { return info.param == Mode::light ? "light" : "dark"; });

} // namespace
} // namespace tazu::test
