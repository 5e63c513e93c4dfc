// The safety-number page over two signed-in clients against the stand-in
// server: the same digits on both sides, the copy and the QR code, a key
// that changes while the page is open, the switch, and the pages without a
// number.

#include "profile_world.h"

#include "app/net/api.h"
#include "app/state/e2e_model.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/switch_row.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/profile/safety_number_view.h"
#include "app/ui/root/home_controller.h"
#include "app/ui/widgets/qr_code.h"
#include "e2e/e2e_engine.h"
#include "ui/support/qr_decode.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QTest>

namespace tazu::test {
namespace {

class SafetyNumberViewTest : public ProfileWorld {
protected:
    // The page in a window of its own over the client's services.
    struct Page {
        // The window is already built when the body runs, although it is declared after the
        // services, so it can be the view's parent here. The view is sized by hand as no layout
        // does it.
        Page(TazuClient &client, qint64 userId) : services(client) {
            view = new SafetyNumberView(services.providers, controller, userId, &window);
            window.resize(600, 1000);
            view->resize(window.size());
            window.show();
        }
        ClientServices services;
        HomeController controller;
        // The window owns the view. Being declared after the services and the controller, it is
        // destroyed before them, and the view goes while the objects it was given still exist.
        QWidget window;
        SafetyNumberView *view;
    };

    // A message ends the wait just as a number does, so a failed computation shows at once instead
    // of running into the timeout. A true result therefore does not say which of the two came; the
    // caller has to check that.
    static bool computed(Page &page) {
        return spinUntil([&] { return page.view->number().has_value() || page.view->message().has_value(); });
    }
    static void click(QWidget &widget) { QTest::mouseClick(&widget, Qt::LeftButton, {}, widget.rect().center()); }
    // The digits as shown, row by row.
    static QList<QStringList> rowsOf(SafetyNumberView &view) {
        // A QMap is sorted by its keys, so values() gives the rows from top to bottom. Within a
        // row the labels keep the order of digitLabels().
        QMap<int, QStringList> rows;
        for (QLabel *label : view.digitLabels()) {
            // The position is taken relative to the view, because a label's own y counts from its
            // direct parent and could not be compared across different parents.
            rows[label->mapTo(&view, QPoint(0, 0)).y()].append(label->text());
        }
        return rows.values();
    }
};

TEST_F(SafetyNumberViewTest, BothSidesShowTheSameSixtyDigitsAndTheirCode) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    TazuClient &bob = ready(slot(), QStringLiteral("bobby"));
    direct(alice, bob);
    Page mine(alice, idOf(bob));
    Page theirs(bob, idOf(alice));
    ASSERT_TRUE(computed(mine));
    ASSERT_TRUE(computed(theirs));
    // Without a number, the page's message is printed as the reason for the failure.
    ASSERT_TRUE(mine.view->number()) << mine.view->message().value_or(QString()).toStdString();
    EXPECT_EQ(mine.view->number(), theirs.view->number());
    // The layout below adds up to the same count: 3 rows × 4 groups × 5 digits = 60.
    EXPECT_EQ(mine.view->number()->size(), 60);

    const QList<QStringList> rows = rowsOf(*mine.view);
    ASSERT_EQ(rows.size(), 3);
    QString shown;
    for (const QStringList &row : rows) {
        ASSERT_EQ(row.size(), 4);
        for (const QString &group : row) {
            EXPECT_EQ(group.size(), 5);
            shown += group;
        }
    }
    // Joining the rows from the top and the groups in label order must give back the number, so a
    // swapped row or group is noticed.
    EXPECT_EQ(shown, *mine.view->number());
    EXPECT_EQ(mine.view->digitLabels().first()->textInteractionFlags(), Qt::TextSelectableByMouse);

    click(mine.view->copyButton());
    const QString copied = QGuiApplication::clipboard()->text();
    // The copy has a space between neighbouring groups: 60 digits + 11 spaces between 12 groups =
    // 71.
    EXPECT_EQ(copied.size(), 71);
    EXPECT_EQ(QString(copied).remove(QLatin1Char(' ')), *mine.view->number());
    EXPECT_EQ(snackOver(*mine.view), QStringLiteral("Цифры скопированы"));

    ASSERT_TRUE(mine.view->qrText());
    EXPECT_EQ(mine.view->qrText()->size(), 99);
    EXPECT_TRUE(mine.view->qrText()->startsWith(QStringLiteral("tazu-safety:")));
    EXPECT_EQ(mine.view->qrCode().size(), QSize(220, 220));
    // The code is read back from the widget, so this covers what a camera would see and not only
    // the text it was made from. Level M is the QR standard's second lowest of four error
    // correction levels.
    const std::optional<QrReading> reading = readQr(mine.view->qrCode());
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->text, *mine.view->qrText());
    EXPECT_EQ(reading->level, QStringLiteral("M"));
}

TEST_F(SafetyNumberViewTest, ANewKeyTurnsTheSwitchOffAndTheSwitchKeepsToTheComparedKey) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    // Kept by reference because the slot is needed again to close Bob's client.
    ClientSlot &bobSlot = slot();
    TazuClient &bob = ready(bobSlot, QStringLiteral("bobby"));
    direct(alice, bob);
    const qint64 bobId = idOf(bob);
    Page page(alice, bobId);
    ASSERT_TRUE(computed(page));
    ASSERT_TRUE(page.view->number());
    // Key and number are copied now, before the key changes, to have something to compare with
    // afterwards.
    const QString compared = *page.view->identity();
    const QString number = *page.view->number();
    SwitchRow &verified = page.view->verifiedSwitch();
    EXPECT_FALSE(verified.isChecked());
    EXPECT_EQ(verified.subtitle(), QStringLiteral("Отметьте, когда убедитесь, что цифры у вас одинаковые"));
    click(verified);
    ASSERT_TRUE(spinUntil([&] { return verified.isChecked(); }));
    EXPECT_EQ(verified.subtitle(), QStringLiteral("Если ключ собеседника сменится, отметка снимется и в переписке "
                                                  "появится предупреждение"));

    // Bob's own program would answer the new key; only the server and Alice take part.
    const QString token = *bob.api().token();
    close(bobSlot);
    QByteArray identity(65, '\x07');
    identity[0] = 0x01;
    const Response reply = http().call(QStringLiteral("PUT"), QStringLiteral("/api/me/identity"),
                                       Json{{"identity", identity.toBase64().toStdString()}}, token);
    ASSERT_EQ(reply.status, 200) << reply.raw.toStdString();
    // First the new key has to reach Alice's cache, then the switch has to follow. Two waits tell
    // a lost update from a page that does not react to it.
    ASSERT_TRUE(spinUntil([&] {
        const std::optional<UserPublic> seen = alice.users().cached(bobId);
        return seen && seen->identity == QString::fromLatin1(identity.toBase64());
    }));
    ASSERT_TRUE(spinUntil([&] { return !verified.isChecked(); }));
    EXPECT_EQ(verified.subtitle(), QStringLiteral("Отметьте, когда убедитесь, что цифры у вас одинаковые"));
    // The page keeps the number it computed for the earlier key, both in number() and in the
    // labels, so the digits do not change under someone who is comparing them.
    EXPECT_EQ(page.view->number(), number);
    QString shown;
    for (QLabel *label : page.view->digitLabels()) {
        shown += label->text();
    }
    EXPECT_EQ(shown, number);

    // On again: the compared key is marked, not the new one.
    click(verified);
    // Holding the shared pointer keeps the engine alive while the wait below runs the event loop.
    const std::shared_ptr<E2eEngine> engine = alice.e2e().engine();
    ASSERT_TRUE(spinUntil([&] { return engine->isVerified(bobId, compared); }));
    // The mark belongs to a user and a key together, so marking the compared key must leave the
    // new one unmarked.
    EXPECT_FALSE(engine->isVerified(bobId, QString::fromLatin1(identity.toBase64())));
    // The page still shows it off: the profile carries another key now.
    EXPECT_FALSE(verified.isChecked());
}

TEST_F(SafetyNumberViewTest, OffAndOnAgainRoundTrips) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    TazuClient &bob = ready(slot(), QStringLiteral("bobby"));
    direct(alice, bob);
    Page page(alice, idOf(bob));
    ASSERT_TRUE(computed(page));
    SwitchRow &verified = page.view->verifiedSwitch();
    // A copy taken once: the model is asked about the same user and key in each round.
    const UserPublic peer = *alice.users().cached(idOf(bob));
    // Each click flips the switch, so the expected values have to alternate, and starting with
    // true relies on the page opening with the switch off.
    for (const bool on : {true, false, true}) {
        click(verified);
        // The model is checked apart from the switch, so a switch that moves without the mark
        // being stored fails here.
        ASSERT_TRUE(spinUntil([&] { return alice.e2e().isVerified(peer) == on; })) << on;
        ASSERT_TRUE(spinUntil([&] { return verified.isChecked() == on; })) << on;
        EXPECT_EQ(verified.subtitle().startsWith(QStringLiteral("Если ключ")), on);
    }
}

TEST_F(SafetyNumberViewTest, APeerWithoutKeyShowsOnlyWhoAndWhy) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    UserPublic keyless;
    keyless.id = 777777;
    keyless.username = QStringLiteral("keyless");
    keyless.displayName = QStringLiteral("Без ключа");
    // This user has no account on the server. Putting it into Alice's cache before the page opens
    // is what lets the page find it, with no identity set.
    alice.users().onUser(keyless);
    Page page(alice, keyless.id);
    ASSERT_TRUE(computed(page));
    EXPECT_EQ(page.view->message(),
              QStringLiteral("У собеседника ещё нет ключа — он(а) не открывал(а) Tazu с новым шифрованием"));
    EXPECT_TRUE(page.view->messageLabel().isVisible());
    EXPECT_FALSE(page.view->spinner().isVisible());
    EXPECT_FALSE(page.view->copyButton().isVisible());
    EXPECT_FALSE(page.view->qrCode().isVisible());
    EXPECT_FALSE(page.view->verifiedSwitch().isVisible());
    // Collects what is really drawn. The name must be a text of its own, while the phrase is
    // looked for in the joined texts, as it is only part of a longer one or may be drawn in
    // pieces.
    QStringList texts;
    for (const DrawnText &t : recordTexts(*page.view)) {
        texts.append(t.text);
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("Без ключа")));
    EXPECT_TRUE(texts.join(QLatin1Char(' ')).contains(QStringLiteral("что видит Без ключа")));
}

TEST_F(SafetyNumberViewTest, AMalformedKeySaysTheNumberFailed) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    UserPublic broken;
    broken.id = 777778;
    broken.username = QStringLiteral("broken");
    broken.displayName = QStringLiteral("Сломанный ключ");
    // Not empty, so this is a different case from the peer without a key: there is a key, but it
    // cannot be decoded.
    broken.identity = QStringLiteral("это не base64");
    alice.users().onUser(broken);
    Page page(alice, broken.id);
    ASSERT_TRUE(computed(page));
    ASSERT_TRUE(page.view->message());
    EXPECT_TRUE(page.view->message()->startsWith(QStringLiteral("Не удалось посчитать код: ")))
        << page.view->message()->toStdString();
    // Some detail has to follow the prefix; its wording is left open.
    EXPECT_GT(page.view->message()->size(), QStringLiteral("Не удалось посчитать код: ").size());
    EXPECT_FALSE(page.view->number());
    EXPECT_FALSE(page.view->verifiedSwitch().isVisible());
}

TEST_F(SafetyNumberViewTest, AnEngineNotRunningSaysSo) {
    TazuClient &bob = ready(slot(), QStringLiteral("bobby"));
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    // Has to come before the page is built, so that the page finds no engine from the start. Bob
    // is a signed-in client here, unlike the made-up peers of the two tests above.
    alice.e2e().clear();
    ASSERT_EQ(alice.e2e().engine(), nullptr);
    Page page(alice, idOf(bob));
    ASSERT_TRUE(computed(page));
    EXPECT_EQ(page.view->message(), QStringLiteral("Шифрование ещё запускается — подождите секунду"));
    EXPECT_FALSE(page.view->verifiedSwitch().isVisible());
}

} // namespace
} // namespace tazu::test
