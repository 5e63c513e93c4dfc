// The lock screen alone over an app lock with a clock the test moves: the
// wait line and its countdown, the busy state, refused and empty codes.

#include "app/support/client_world.h"

#include "app/app_lifecycle.h"
#include "app/lock/app_lock.h"
#include "app/lock/biometric_adapter.h"
#include "app/prefs.h"
#include "app/ui/kit/animation.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/text_field.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/lock/lock_screen.h"
#include "support/run_sync.h"

#include <QLineEdit>
#include <QStyleHints>
#include <QTest>
#include <QVBoxLayout>

namespace tazu::test {
namespace {

using std::chrono::milliseconds;

// The tests on this fixture start from one state: 2468 is the code, the lock is closed and the
// screen is up with its field ready for typing. The screen belongs to the window's object tree, so
// the raw pointer is good only while the window exists.
class LockScreenTest : public ClientWorld {
protected:
    void SetUp() override {
        ClientWorld::SetUp();
        Animation::setReducedMotion(true);
        client = &open(slot());
        // The lock asks this lambda for the time, so a test moves the clock by assigning `now`, in
        // milliseconds, with no real waiting.
        lock = std::make_unique<AppLock>(client->prefs(), lifecycle, [this] { return now; },
                                         createBiometricAdapter());
        runSync(lock->setCode(QStringLiteral("2468")));
        lock->lockNow();
        theme = std::make_unique<ThemeManager>([]() -> QCoro::Task<std::optional<bool>> { co_return std::nullopt; });
        window = std::make_unique<QWidget>();
        theme->attach(*window);
        auto *column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        // A tick of 10 ms in place of the default second lets the wait line catch up soon after a
        // test moves `now`.
        screen = new LockScreen(*lock, *client, nullptr, {milliseconds(10)}, window.get());
        column->addWidget(screen);
        window->resize(480, 640);
        window->show();
        window->activateWindow();
        (void)QTest::qWaitForWindowExposed(window.get());
    }
    void TearDown() override {
        // The window goes first and takes along the screen, which was given the lock and the
        // client. The lock goes before the base class tears down, as it was given the client's
        // preferences.
        window.reset();
        theme.reset();
        lock.reset();
        Animation::setReducedMotion(false);
        ClientWorld::TearDown();
    }

    // Types `code` and presses Return in the field; waits for the attempt to end.
    void attempt(const QString &code) {
        // insert() adds at the cursor and replaces nothing, so the field has to be empty here.
        // After a miss that holds because the screen clears it.
        screen->field()->input()->insert(code);
        QTest::keyClick(screen->field()->input(), Qt::Key_Return);
        ASSERT_TRUE(spinUntil([&] { return !screen->busy(); }, 10000));
    }
    [[nodiscard]] QString waitLine() const {
        return screen->waitLine()->isVisibleTo(window.get()) ? screen->waitLine()->text() : QString();
    }

    TazuClient *client = nullptr;
    AppLifecycle lifecycle;
    qint64 now = 1'700'000'000'000;
    std::unique_ptr<AppLock> lock;
    std::unique_ptr<ThemeManager> theme;
    std::unique_ptr<QWidget> window;
    LockScreen *screen = nullptr;
};

TEST(LockScreenWaitText, WholeSecondsPlusOneThenMinutesRoundedUp) {
    // The time is cut to whole seconds and one is added: 29'999 gives 29 + 1 = 30. Once that sum
    // reaches 60 it is shown in minutes, rounded up: 59'000 gives 60, so 1 minute, and 60'000
    // gives 61, so 2. The largest value checks that no step overflows, as adding before the
    // division would.
    const QPair<qint64, const char *> cases[] = {
        {1, "1 с"},       {999, "1 с"},       {1000, "2 с"},      {29'999, "30 с"},   {30'000, "31 с"},
        {58'000, "59 с"}, {58'999, "59 с"},   {59'000, "1 мин"},  {60'000, "2 мин"},  {90'000, "2 мин"},
        {119'000, "2 мин"}, {3'600'000, "61 мин"},
        {std::numeric_limits<qint64>::max(), "153722867280913 мин"},
    };
    for (const auto &[ms, text] : cases) {
        EXPECT_EQ(LockScreen::waitText(milliseconds(ms)), QString::fromUtf8(text)) << ms;
    }
}

TEST(LockScreenWaitText, TheCountdownMovesEverySecond) {
    // The fixture passes its own tick, so the default needs this check of its own.
    EXPECT_EQ(LockScreen::kTimings.tick, milliseconds(1000));
}

TEST_F(LockScreenTest, AWrongCodeIsClearedWithItsErrorAndTheFieldKeepsTheKeyboard) {
    EXPECT_TRUE(screen->field()->input()->hasFocus()) << "focus at start";
    EXPECT_EQ(screen->openButton()->text(), QStringLiteral("Открыть"));
    screen->field()->input()->insert(QStringLiteral("1111"));
    QTest::mouseClick(screen->openButton(), Qt::LeftButton);
    EXPECT_TRUE(screen->busy());
    EXPECT_EQ(screen->openButton()->text(), QStringLiteral("Проверяю…"));
    EXPECT_FALSE(screen->openButton()->isEnabled());
    EXPECT_FALSE(screen->field()->isEnabled());
    ASSERT_TRUE(spinUntil([&] { return !screen->busy(); }, 10000));
    EXPECT_EQ(screen->field()->text(), QString());
    EXPECT_EQ(screen->field()->error(), QStringLiteral("Неверный код-пароль"));
    // Qt takes the focus from a widget that gets disabled, so the screen has to give it back once
    // the field is enabled again.
    EXPECT_TRUE(screen->field()->input()->hasFocus());
    EXPECT_EQ(screen->openButton()->text(), QStringLiteral("Открыть"));
    EXPECT_EQ(client->prefs().lockFails(), 1);
}

// The caret's box in the field, and whether it is drawn there now: a dark
// line across the field's light fill.
struct Caret {
    QRect box;
    bool drawn = false;
};

Caret caretOf(TextField &field) {
    QLineEdit &input = *field.input();
    // The cursor rectangle comes in the input's coordinates, and adding the input's position turns
    // it into the field's, which the grabbed image uses. That takes the input as a direct child of
    // the field and one image pixel per logical pixel.
    const QRect box = input.inputMethodQuery(Qt::ImCursorRectangle).toRect().translated(input.pos());
    const QImage shot = field.grab().toImage();
    const QRgb fill = shot.pixel(2, box.center().y());
    int dark = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left() - 1; x <= box.right() + 1; ++x) {
            // A pixel counts when it is more than 80 grey levels darker than the fill: on a fill
            // of 240, one of 150 counts and one of 170 does not.
            dark += qGray(fill) - qGray(shot.pixel(x, y)) > 80 ? 1 : 0;
        }
    }
    // A box 20 pixels high needs 10 dark ones, so a few stray pixels do not pass for a caret.
    return {box, dark >= box.height() / 2};
}

// A caret that does not blink while it lives, so a shot shows it whenever the field has the keyboard.
class SteadyCaret final {
public:
    SteadyCaret() { QGuiApplication::styleHints()->setCursorFlashTime(0); }
    ~SteadyCaret() { QGuiApplication::styleHints()->setCursorFlashTime(_flash); }
    SteadyCaret(const SteadyCaret &) = delete;
    SteadyCaret &operator=(const SteadyCaret &) = delete;

private:
    // Initialized before the constructor's body runs, so it holds the former time and not the 0
    // set there.
    int _flash = QGuiApplication::styleHints()->cursorFlashTime();
};

TEST_F(LockScreenTest, TheCaretStandsWhereTheCodeStartsAndStaysAfterAWrongCode) {
    const SteadyCaret steady;
    // The label moves as it does for the user.
    Animation::setReducedMotion(false);
    TextField &field = *screen->field();
    const QRect text = field.input()->geometry();

    ASSERT_TRUE(field.input()->hasFocus());
    Caret caret = caretOf(field);
    EXPECT_TRUE(field.rect().contains(caret.box));
    EXPECT_LE(caret.box.left(), text.left() + 4) << "at the start of the empty field, where the code will begin";
    EXPECT_TRUE(caret.drawn) << "at start";

    attempt(QStringLiteral("1111"));
    ASSERT_EQ(field.error(), QStringLiteral("Неверный код-пароль"));
    EXPECT_TRUE(field.input()->hasFocus());
    // With motion on, the label takes time to reach its raised place, hence a wait and not a plain
    // check.
    EXPECT_TRUE(spinUntil([&] { return field.labelLift() == 1; }, 3000))
        << "the label stays up while the field has the keyboard";
    caret = caretOf(field);
    EXPECT_LE(caret.box.left(), text.left() + 4);
    EXPECT_TRUE(caret.drawn) << "after the wrong code";
}

TEST_F(LockScreenTest, AnEmptyFieldSubmitsNothing) {
    QTest::keyClick(screen->field()->input(), Qt::Key_Return);
    QTest::mouseClick(screen->openButton(), Qt::LeftButton);
    EXPECT_FALSE(screen->busy());
    spinFor(50);
    EXPECT_EQ(screen->field()->error(), QString());
    EXPECT_EQ(client->prefs().lockFails(), 0);
}

TEST_F(LockScreenTest, TheFifthMissShowsTheWaitWhichCountsDownAndEndsByItself) {
    for (int miss = 0; miss < 4; ++miss) {
        attempt(QStringLiteral("1111"));
    }
    attempt(QStringLiteral("1111"));
    EXPECT_EQ(screen->field()->error(), QString()) << "the wait line says it all";
    EXPECT_EQ(waitLine(), QStringLiteral("Слишком много попыток — подождите 31 с"));
    EXPECT_FALSE(screen->field()->isEnabled());
    EXPECT_FALSE(screen->openButton()->isEnabled());

    // The stopped clock leaves 30'000 ms, which reads 31; one millisecond less reads 30.
    now += 1;
    ASSERT_TRUE(spinUntil([&] { return waitLine().endsWith(QStringLiteral(" 30 с")); }, 5000));
    for (const auto &[left, text] : {QPair<qint64, const char *>{90'000, "2 мин"}, {59'000, "1 мин"},
                                     {58'000, "59 с"}}) {
        // Sets the time left exactly, whatever it was before. The first value even moves the clock
        // back by about a minute.
        now = client->prefs().lockUntil() - left;
        ASSERT_TRUE(spinUntil([&] { return waitLine().endsWith(QString::fromUtf8(text)); }, 5000)) << text;
    }
    // The right code during the wait is not even tried.
    screen->field()->input()->insert(QStringLiteral("2468"));
    // insert() fills a disabled field too, so the right code is in place and only the wait keeps
    // it from being tried.
    QTest::keyClick(screen->field()->input(), Qt::Key_Return);
    EXPECT_FALSE(screen->busy());

    now = client->prefs().lockUntil();
    ASSERT_TRUE(spinUntil([&] { return screen->field()->isEnabled(); }, 5000)) << "back without any user action";
    EXPECT_TRUE(screen->openButton()->isEnabled());
    EXPECT_EQ(waitLine(), QString());
    EXPECT_TRUE(screen->field()->input()->hasFocus());
    // The code typed during the wait may still be there, and attempt() would add to it, giving
    // 24682468.
    screen->field()->setText({});
    attempt(QStringLiteral("2468"));
    EXPECT_FALSE(lock->locked());
    EXPECT_EQ(client->prefs().lockFails(), 0);
}

TEST_F(LockScreenTest, ADerivationThatFailsLeavesTheScreenReady) {
    // A record the derivation cannot use answers a plain miss.
    client->prefs().setLockSalt(QStringLiteral("***"));
    // The code is the right one, so only the unusable salt can turn it into a miss.
    attempt(QStringLiteral("2468"));
    EXPECT_TRUE(lock->locked());
    EXPECT_TRUE(screen->field()->isEnabled());
    EXPECT_EQ(screen->field()->error(), QStringLiteral("Неверный код-пароль"));
}

} // namespace
} // namespace tazu::test
