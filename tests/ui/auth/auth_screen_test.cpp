// The sign-in screen driven with input events against the stand-in server.

#include "app/support/client_world.h"

#include "app/data/session_store.h"
#include "app/prefs.h"
#include "app/ui/auth/auth_screen.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/segmented_button.h"
#include "app/ui/kit/text_field.h"
#include "app/ui/kit/text_label.h"
#include "support/run_sync.h"

#include <QLineEdit>
#include <QSettings>
#include <QTest>

namespace tazu::test {
namespace {

// Drives the sign-in screen with key and mouse events while its client talks to a local test
// server. A test usually checks three sides of one action: what the screen shows, the client's
// status and which requests the server logged. Accounts and delays are set up on the server first,
// then signedOut() opens a client and builds the screen on it. Requests run in the event loop, so
// results that need the server are awaited with spinUntil(), while checks placed straight after a
// click test what the screen does at once.
const QString kPassword = QStringLiteral("correct horse");

class AuthScreenTest : public ClientWorld {
protected:
    // The screen was built on a client that the base class opened, so it has to go before the base
    // clears up.
    void TearDown() override {
        screen.reset();
        ClientWorld::TearDown();
    }

    // A signed-out client whose last server is the stand-in, and the screen on it.
    TazuClient &signedOut(ClientSlot &s) {
        // The temporary Prefs owns its QSettings and both end with this statement. QSettings
        // writes pending changes when it is destroyed, so the address is in the slot's file before
        // open() starts a client on it.
        Prefs(std::make_unique<QSettings>(s.settingsPath, QSettings::IniFormat)).setServer(url());
        TazuClient &client = open(s, true);
        // The screen is built only once the status has settled. EXPECT is used because gtest's
        // ASSERT macros return without a value and so cannot stand in a function that returns a
        // reference.
        EXPECT_TRUE(spinUntil([&] { return client.status() == AuthStatus::loggedOut; }));
        screen = std::make_unique<AuthScreen>(client, nullptr);
        screen->resize(480, 960);
        // Children count as visible only when their parents are shown, and click() relies on that.
        screen->show();
        return client;
    }

    // Object names tie the tests to the screen: when one is renamed there, the failure message
    // here gives the name that was looked for.
    [[nodiscard]] TextField *field(const char *name) const {
        auto *found = screen->findChild<TextField *>(QLatin1String(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    [[nodiscard]] Button *button(const char *name) const {
        auto *found = screen->findChild<Button *>(QLatin1String(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    // Unlike field() and button(), this reports nothing when the input is absent; the test asserts
    // on the result itself.
    [[nodiscard]] QLineEdit *codeInput() const { return screen->findChild<QLineEdit *>(QStringLiteral("code")); }
    // Replaces the whole content instead of adding to it, so a test can set the same field
    // repeatedly, and an empty text leaves the field empty.
    void type(const char *name, const QString &text) const {
        QLineEdit *input = field(name)->input();
        input->clear();
        // QtTest types only ASCII keys; other text arrives as an input method would give it.
        bool ascii = true;
        // One character outside ASCII sends the whole text down the other path: "Анна" is inserted
        // in one go, while "alice" is typed key by key. An empty text counts as ASCII and presses
        // no key.
        for (const QChar c : text) {
            ascii = ascii && c.unicode() < 0x80;
        }
        if (ascii) {
            QTest::keyClicks(input, text);
        } else {
            input->insert(text);
        }
    }
    // The event is handed straight to the target, so the visibility check is what stops a test
    // from pressing a button the user could not see. A failed ASSERT leaves only this helper; the
    // calling test runs on.
    void click(QWidget *target) const {
        ASSERT_TRUE(target->isVisible()) << target->objectName().toStdString();
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
    }
    // Segment 0 is sign-in and segment 1 is registration. The click is sent even if that segment
    // is already chosen or the control is disabled, which the busy test makes use of.
    void chooseRegistration(bool on) const {
        auto *mode = screen->findChild<SegmentedButton *>(QStringLiteral("mode"));
        QTest::mouseClick(mode, Qt::LeftButton, {}, mode->segmentRect(on ? 1 : 0).center());
    }
    [[nodiscard]] QString subtitle() const {
        return screen->findChild<TextLabel *>(QStringLiteral("subtitle"))->text();
    }
    // Shown while busy in the main button: the ring and the words.
    [[nodiscard]] bool showsPreparing() const {
        // Text and visibility are both compared, since a hidden label keeps its text and would
        // otherwise count as shown.
        for (const TextLabel *label : button("submit")->findChildren<TextLabel *>()) {
            if (label->text() == QStringLiteral("Готовлю ключи…") && label->isVisible()) {
                return true;
            }
        }
        return false;
    }

    // Empty until signedOut() has run; the lookup helpers above use it without a check, so
    // signedOut() comes first in each test.
    std::unique_ptr<AuthScreen> screen;
};

// One form that must be refused, with the message expected for it. displayName and password2 are
// typed only when registration is set. Rows may break several rules to pin the order: "abc" with
// "short" fails on both name and password, and the name's message is expected. Others sit just
// past a limit: the long name has 33 characters where 32 are allowed. " @alice " passes as a name,
// so its row gets the password's message, while "@@alice" does not.
struct Refusal {
    const char *name;
    bool registration;
    const char *username;
    const char *displayName;
    const char *password;
    const char *password2;
    const char *error;
};

// Only the first failing check is shown, in the order username, password,
// display name, repeated password.
const Refusal kRefusals[] = {
    {"ShortNameBeforeShortPassword", false, "abc", "", "short", "", "Имя — не короче 5 знаков"},
    {"LongName", false, "a23456789012345678901234567890123", "", "correct horse", "", "Имя — не длиннее 32 знаков"},
    {"NameStartingWithDigit", false, "1alice", "", "correct horse", "", "Только латиница, цифры и «_», начинается с буквы"},
    {"SecondAtStays", false, "@@alice", "", "correct horse", "", "Только латиница, цифры и «_», начинается с буквы"},
    {"SevenCharacterPassword", false, " @alice ", "", "1234567", "", "Пароль — не короче 8 знаков"},
    {"PasswordBeforeDisplayName", true, "alice", "", "1234567", "1234567", "Пароль — не короче 8 знаков"},
    {"EmptyDisplayName", true, "alice", "   ", "correct horse", "other horse", "Укажите имя"},
    {"LongDisplayName", true, "alice", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "correct horse", "correct horse", "Имя — не длиннее 64 знаков"},
    {"Mismatch", true, "alice", "Анна", "correct horse", "correct horsE", "Пароли не совпадают"},
};

// Each row of the table runs as a test of its own, with a new fixture and therefore a new client
// and screen.
class Validation : public AuthScreenTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(Validation, RefusesBeforeAnyRequest) {
    const Refusal &c = GetParam();
    TazuClient &client = signedOut(slot());
    chooseRegistration(c.registration);
    ASSERT_EQ(screen->registering(), c.registration);
    type("username", QString::fromUtf8(c.username));
    // Sign-in rows leave these two fields alone; their strings in the table are empty.
    if (c.registration) {
        type("displayName", QString::fromUtf8(c.displayName));
        type("password2", QString::fromUtf8(c.password2));
    }
    type("password", QString::fromUtf8(c.password));
    click(button("submit"));

    // Nothing is awaited between the click and this line, so the refusal has to happen inside the
    // click itself. ASSERT guards the dereference that follows.
    ASSERT_TRUE(screen->error());
    EXPECT_EQ(*screen->error(), QString::fromUtf8(c.error));
    EXPECT_FALSE(screen->busy());
    // A request that must not happen cannot be waited for. The event loop gets 100 ms in which a
    // stray one could reach the server, and only then is the log read.
    spinFor(100);
    const Json entries = log();
    EXPECT_EQ(count(entries, QStringLiteral("GET"), QStringLiteral("/api/auth/prelogin")), 0);
    EXPECT_EQ(count(entries, QStringLiteral("POST"), QStringLiteral("/api/auth/register")), 0);
    EXPECT_EQ(client.status(), AuthStatus::loggedOut);
    // The form keeps what was typed.
    EXPECT_EQ(field("password")->text(), QString::fromUtf8(c.password));
    // Mending a field takes the error away.
    type("username", QStringLiteral("alice_mended"));
    EXPECT_FALSE(screen->error());
    // isVisibleTo() asks whether the message is hidden within the screen, independent of whether
    // the screen itself is on show.
    EXPECT_FALSE(screen->findChild<QWidget *>(QStringLiteral("error"))->isVisibleTo(screen.get()));
}

// The row's name becomes the end of the test's name, as in
// Fields/Validation.RefusesBeforeAnyRequest/Mismatch. gtest accepts only letters, digits and
// underscores there, and the names must be unique.
INSTANTIATE_TEST_SUITE_P(Fields, Validation, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal> &info) { return info.param.name; });

TEST_F(AuthScreenTest, RegistrationSendsTheNormalisedNameAndSignsIn) {
    TazuClient &client = signedOut(slot());
    chooseRegistration(true);
    // Outer spaces and one leading "@" are to be dropped, so the account must come back from the
    // server as "alice_1".
    type("username", QStringLiteral("  @alice_1 "));
    type("displayName", QStringLiteral("Анна"));
    type("password", kPassword);
    type("password2", kPassword);
    click(button("submit"));
    // Busy at once: the keys are being prepared.
    EXPECT_TRUE(screen->busy());
    // No events are processed since the click, so the button has to be disabled before any answer
    // could arrive; a quick second press finds it closed already.
    EXPECT_FALSE(button("submit")->isEnabled());
    EXPECT_TRUE(showsPreparing());

    ASSERT_TRUE(spinUntil([&] { return client.status() == AuthStatus::loggedIn; }));
    ASSERT_TRUE(client.me());
    EXPECT_EQ(client.me()->user.username, QStringLiteral("alice_1"));
    EXPECT_EQ(client.me()->user.displayName, QStringLiteral("Анна"));
    EXPECT_EQ(client.server(), url());
}

TEST_F(AuthScreenTest, WrongPasswordShowsTheServersMessageAndKeepsTheForm) {
    (void)registered(slot(), QStringLiteral("alice"));
    // The expected message does not tell a wrong password from an unknown name. alice is
    // registered beforehand so that the password is the only thing wrong.
    TazuClient &client = signedOut(slot());
    type("username", QStringLiteral("alice"));
    // Fourteen characters pass the screen's own length check of 8, so the refusal really comes
    // from the server.
    type("password", QStringLiteral("wrong password"));
    // Enter in the password field submits in sign-in mode.
    QTest::keyClick(field("password")->input(), Qt::Key_Return);
    EXPECT_TRUE(screen->busy());
    ASSERT_TRUE(spinUntil([&] { return !screen->busy(); }));
    ASSERT_TRUE(screen->error());
    EXPECT_EQ(*screen->error(), QStringLiteral("Неверное имя или пароль"));
    EXPECT_EQ(client.status(), AuthStatus::loggedOut);
    EXPECT_EQ(field("username")->text(), QStringLiteral("alice"));
    EXPECT_TRUE(button("submit")->isEnabled());
    // The words shown while busy have given way to the usual caption, so the form can be sent
    // again.
    EXPECT_EQ(button("submit")->text(), QStringLiteral("Войти"));

    // Switching the mode clears the message.
    chooseRegistration(true);
    EXPECT_FALSE(screen->error());
}

TEST_F(AuthScreenTest, EnterInThePasswordFieldOnlyMovesOnInRegistration) {
    TazuClient &client = signedOut(slot());
    chooseRegistration(true);
    type("username", QStringLiteral("alice"));
    type("displayName", QStringLiteral("Анна"));
    type("password", kPassword);
    QTest::keyClick(field("password")->input(), Qt::Key_Return);
    // The repeated password is still empty, so a submit would end either in the busy state or in
    // an error. Seeing neither shows that Enter did not submit.
    EXPECT_FALSE(screen->busy());
    EXPECT_FALSE(screen->error());
    // QWidget::focusWidget() gives the child that last took the focus within this window, so the
    // check holds even if the window is not the active one.
    EXPECT_EQ(screen->focusWidget(), field("password2")->input());
    spinFor(100);
    EXPECT_EQ(count(log(), QStringLiteral("POST"), QStringLiteral("/api/auth/register")), 0);
    EXPECT_EQ(client.status(), AuthStatus::loggedOut);
}

TEST_F(AuthScreenTest, BusyWhileTheKeysArePrepared) {
    (void)registered(slot(), QStringLiteral("alice"));
    // Set before the click, so that the one login request is held for 800 ms and the busy state
    // lasts long enough to be looked at.
    control(QStringLiteral("/control/delay"),
            Json{{"method", "POST"}, {"path", "/api/auth/login"}, {"ms", 800}, {"count", 1}});
    TazuClient &client = signedOut(slot());
    type("username", QStringLiteral("alice"));
    type("password", QStringLiteral("alice-password"));
    click(button("submit"));

    // 300 ms is well inside the 800 ms delay: the login cannot have been answered yet, however
    // fast the keys were ready.
    spinFor(300);
    EXPECT_TRUE(screen->busy());
    EXPECT_TRUE(showsPreparing());
    EXPECT_FALSE(button("submit")->isEnabled());
    auto *mode = screen->findChild<SegmentedButton *>(QStringLiteral("mode"));
    EXPECT_FALSE(mode->isEnabled());
    // A second press while busy sends nothing more.
    button("submit")->click();
    chooseRegistration(true);
    // The mode control is disabled while busy, so the click on its second segment must change
    // nothing.
    EXPECT_FALSE(screen->registering());

    ASSERT_TRUE(spinUntil([&] { return client.status() == AuthStatus::loggedIn; }));
    // Counted only after the sign-in has finished, when a login sent by the second press would
    // show up as a 2.
    EXPECT_EQ(count(log(), QStringLiteral("POST"), QStringLiteral("/api/auth/login")), 1);
}

TEST_F(AuthScreenTest, ServerLineOpensTheAddressFieldAndTheRequestGoesThere) {
    ClientSlot &s = slot();
    TazuClient &client = signedOut(s);
    Button *line = button("serverLine");
    // The line names the host alone, while the address field it opens holds the full address with
    // scheme and port.
    EXPECT_EQ(line->text(), QStringLiteral("Сервер: 127.0.0.1"));
    EXPECT_FALSE(field("server")->isVisible());
    click(line);
    EXPECT_TRUE(field("server")->isVisible());
    EXPECT_FALSE(line->isVisible());
    EXPECT_EQ(field("server")->text(), url());

    // An address without a scheme is made https, which the plain stand-in cannot answer.
    type("server", QStringLiteral("127.0.0.1:1"));
    type("username", QStringLiteral("alice"));
    type("password", kPassword);
    click(button("submit"));
    ASSERT_TRUE(spinUntil([&] { return !screen->busy(); }));
    ASSERT_TRUE(screen->error());
    EXPECT_EQ(client.status(), AuthStatus::loggedOut);
    EXPECT_EQ(count(log(), QStringLiteral("GET"), QStringLiteral("/api/auth/prelogin")), 0);
}

// Without TLS the session token, the login key and the keys the server hands
// out would cross the network in clear: the address field says so.
TEST_F(AuthScreenTest, AnAddressWithoutTlsIsWarnedAbout) {
    ClientSlot &s = slot();
    (void)signedOut(s);
    const QWidget *warning = screen->findChild<QWidget *>(QStringLiteral("plainServer"));
    ASSERT_TRUE(warning);
    EXPECT_TRUE(warning->isVisible()) << "the stand-in's own address is plain http";
    // The address field stays hidden until this line is pressed.
    click(button("serverLine"));
    // A missing scheme counts as https and gives no warning. The scheme is compared without regard
    // to case, and a port makes no difference. The empty address comes right after a warned one,
    // so the warning has to disappear for it and not merely stay away.
    const struct {
        const char *address;
        bool warned;
    } cases[] = {
        {"https://tazu.example.org", false},
        {"tazu.example.org", false},
        {"http://tazu.example.org", true},
        {"HTTP://tazu.example.org:8080", true},
        {"", false},
    };
    for (const auto &c : cases) {
        type("server", QString::fromLatin1(c.address));
        EXPECT_EQ(warning->isVisible(), c.warned) << c.address;
    }
}

TEST_F(AuthScreenTest, EmailedCodeStep) {
    TazuClient &first = registered(slot(), QStringLiteral("alice"));
    // The registered client's stored session token lets the test make plain HTTP calls as alice,
    // without going through any screen.
    const QString token = runSync(first.sessionStore().load())->token;
    ASSERT_EQ(http().call(QStringLiteral("POST"), QStringLiteral("/api/me/email"),
                          Json{{"email", "alice@example.org"}}, token).status, 200);
    // The control path returns the last code issued for alice and so takes the place of her
    // mailbox. The address has to be confirmed with that code and its challenge before login codes
    // are switched on below.
    const Response bound = http().control(QStringLiteral("GET"), QStringLiteral("/control/codes/last?username=alice"));
    ASSERT_EQ(http().call(QStringLiteral("POST"), QStringLiteral("/api/me/email/confirm"),
                          Json{{"challengeId", bound.body["challengeId"]}, {"code", bound.body["code"]}}, token)
                  .status,
              200);
    ASSERT_EQ(http().call(QStringLiteral("PATCH"), QStringLiteral("/api/me"), Json{{"loginCodes", true}}, token).status,
              200);

    TazuClient &client = signedOut(slot());
    EXPECT_EQ(subtitle(), QStringLiteral("Переписка со сквозным шифрованием: читаете её только вы"));
    type("username", QStringLiteral("alice"));
    type("password", QStringLiteral("alice-password"));
    click(button("submit"));
    // The pending code belongs to the client and the busy state to the screen. Waiting for both
    // keeps the checks below from running between the two changes.
    ASSERT_TRUE(spinUntil([&] { return client.pendingCode().has_value() && !screen->busy(); }));
    ASSERT_TRUE(codeInput());
    EXPECT_TRUE(codeInput()->isVisible());
    EXPECT_FALSE(field("username")->isVisible());
    EXPECT_TRUE(subtitle().startsWith(QStringLiteral("Код отправлен на ")));
    EXPECT_EQ(subtitle(), QStringLiteral("Код отправлен на ") + client.pendingCode()->emailHint);
    // With an empty hint the comparison above would pass on the bare prefix, so the hint is
    // checked by itself.
    EXPECT_FALSE(client.pendingCode()->emailHint.isEmpty());
    EXPECT_EQ(screen->focusWidget(), codeInput());
    EXPECT_EQ(codeInput()->maxLength(), 6);

    // A wrong code keeps the step.
    QTest::keyClicks(codeInput(), QStringLiteral("000000"));
    QTest::keyClick(codeInput(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return !screen->busy(); }));
    ASSERT_TRUE(screen->error());
    EXPECT_EQ(*screen->error(), QStringLiteral("Код неверный или устарел"));
    EXPECT_TRUE(codeInput()->isVisible());

    // Back brings the form with its contents.
    click(button("back"));
    // Going back drops the code step in the client as well as on the screen.
    EXPECT_FALSE(client.pendingCode());
    EXPECT_TRUE(field("username")->isVisible());
    EXPECT_EQ(field("username")->text(), QStringLiteral("alice"));
    EXPECT_EQ(field("password")->text(), QStringLiteral("alice-password"));

    click(button("submit"));
    ASSERT_TRUE(spinUntil([&] { return client.pendingCode().has_value() && !screen->busy(); }));
    // Asked for only after the second submit has reached the code step, because the path gives the
    // latest code and an earlier call could return the one from the first attempt.
    const Response sent = http().control(QStringLiteral("GET"), QStringLiteral("/control/codes/last?username=alice"));
    // The input takes six characters at most; zeros left over from the wrong attempt would keep
    // the new digits out.
    codeInput()->clear();
    QTest::keyClicks(codeInput(), QString::fromStdString(sent.body["code"].get<std::string>()));
    // The wrong code was sent with Enter, the right one goes through the button, so both ways of
    // confirming are covered.
    click(button("confirm"));
    EXPECT_TRUE(screen->busy());
    EXPECT_FALSE(button("confirm")->isEnabled());
    EXPECT_FALSE(button("back")->isEnabled());
    ASSERT_TRUE(spinUntil([&] { return client.status() == AuthStatus::loggedIn; }));
}

} // namespace
} // namespace tazu::test
