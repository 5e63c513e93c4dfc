// The mini profile: where its popup stands, and the card over a real window
// of a signed-in client against the stand-in server: popup or sheet by the
// window's width, the own card, writing from it, a refused chat, the cover
// in the banner and texts people choose.

#include "profile_world.h"

#include "app/media/media_service.h"
#include "app/ui/kit/bottom_sheet.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/nav/person_routes.h"
#include "app/ui/root/home_controller.h"
#include "app/ui/widgets/pictures/public_picture.h"
#include "app/ui/widgets/profile/mini_profile.h"
#include "app/ui/widgets/profile/mini_profile_card.h"
#include "support/run_sync.h"

#include <QBuffer>
#include <QTest>

namespace tazu::test {
namespace {

// Checks the popup's placement first as plain geometry, then drives the card inside a window. The
// live tests share one path: ready signs the clients in, a Root is built and sized,
// showMiniProfile returns the layer it opened, and cardIn finds the card beneath it. The width has
// to be set before the opening, since it decides the form. What a click sets off arrives later, so
// the tests wait with spinUntil. Tests that count requests call mark after the opening, so that
// only what the click sends is counted.
TEST(MiniProfileNearPoint, StandsBesideThePointInsideTheLayer) {
    struct Case {
        QSize layer;
        QSize card;
        std::optional<QPoint> point;
        QRect expected;
    };
    // In the second row 900 + 14 + 340 = 1254 does not fit into 1000, so x becomes 900 − 14 − 340
    // = 546, while y is 300 − 400 / 4 = 200. With the click at y 790 a quarter above would be 690,
    // and the card is held at 800 − 400 − 8 = 392. In the 300 px layer the card shrinks to 300 −
    // 16 = 284 each way, which leaves 8 as the one possible position.
    const QList<Case> cases{
        // Room on the right: 14 px right of the click, a quarter of the card above it.
        {{1000, 800}, {340, 400}, QPoint(100, 300), {114, 200, 340, 400}},
        // Near the right edge: to the left of the click.
        {{1000, 800}, {340, 400}, QPoint(900, 300), {546, 200, 340, 400}},
        {{1000, 800}, {340, 400}, QPoint(990, 300), {636, 200, 340, 400}},
        // High up: kept 8 px from the top, not at −80.
        {{1000, 800}, {340, 400}, QPoint(100, 20), {114, 8, 340, 400}},
        // Low down: kept 8 px from the bottom.
        {{1000, 800}, {340, 400}, QPoint(100, 790), {114, 392, 340, 400}},
        // No point: centred.
        {{1000, 800}, {340, 400}, std::nullopt, {330, 200, 340, 400}},
        // A narrow layer: at most W − 16 wide, and H − 16 high.
        {{300, 300}, {340, 400}, QPoint(150, 150), {8, 8, 284, 284}},
        {{300, 300}, {340, 400}, std::nullopt, {8, 8, 284, 284}},
    };
    for (const Case &c : cases) {
        // A row without a point prints −1 for both coordinates, so a failure still names its row.
        EXPECT_EQ(NearPoint::place(c.layer, c.card, c.point), c.expected)
            << c.layer.width() << " " << (c.point ? c.point->x() : -1) << "," << (c.point ? c.point->y() : -1);
    }
}

class MiniProfile : public ProfileWorld {
protected:
    // Searches all descendants, so it works from the whole window as well as from one layer, and
    // gives null when there is no card.
    static MiniProfileCard *cardIn(QWidget &window) { return window.findChild<MiniProfileCard *>(); }
    // showMiniProfile is given the click in global coordinates, while the tests think in the
    // window's own.
    static QPoint clickAt(Root &root, QPoint local) { return root.app.mapToGlobal(local); }
    static void click(QWidget &widget) { QTest::mouseClick(&widget, Qt::LeftButton, {}, widget.rect().center()); }
    static HomeController &controllerOf(Root &root) { return shellOf(root).controller(); }
    // Waits until the layer that held the card is gone.
    static bool closed(Root &root) {
        // The card is looked up anew on each turn, because a pointer kept from before may already
        // be deleted. A hidden card counts as closed too, as a widget may be hidden some time
        // before it is deleted.
        return spinUntil([&] {
            MiniProfileCard *card = cardIn(root.app);
            return card == nullptr || !card->isVisible();
        });
    }
};

// Takes the two widths on either side of the limit in the same window. The sheet has to be gone
// before the second opening, since closed looks at the first card found anywhere in the window.
TEST_F(MiniProfile, ASheetBelow820PxAndAPopupFrom820) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    TazuClient &bob = ready(slot(), QStringLiteral("bobby"));
    direct(alice, bob);
    Root root(alice);

    resize(root, 819);
    QWidget *sheet = showMiniProfile(root.app, root.providers, idOf(bob), clickAt(root, {400, 300}),
                                     personRoutes(root.app, root.providers));
    // Both forms come back as a plain QWidget, so the cast is what tells them apart. It also makes
    // the static_cast further down valid.
    ASSERT_NE(qobject_cast<BottomSheet *>(sheet), nullptr);
    MiniProfileCard *card = cardIn(*sheet);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->fields().user.id, idOf(bob));
    static_cast<BottomSheet *>(sheet)->dismiss();
    ASSERT_TRUE(closed(root));

    resize(root, 820);
    // 700 + 14 + 340 = 1054 is past the 820 px window, so the card goes left and covers x from 346
    // to 685. That leaves the point (800, 20) free for the click on the barrier.
    QWidget *popup = showMiniProfile(root.app, root.providers, idOf(bob), clickAt(root, {700, 300}),
                                     personRoutes(root.app, root.providers));
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->objectName(), QStringLiteral("miniProfilePopup"));
    card = cardIn(*popup);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->width(), MiniProfileCard::kPopupWidth);
    // Right of 700 + 14 there is no room for 340 px: to the left of the click.
    EXPECT_EQ(card->x(), 700 - 14 - 340);
    // A click on the barrier closes it.
    QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(800, 20));
    ASSERT_TRUE(closed(root));
}

TEST_F(MiniProfile, TheOwnCardHasNoWriteAndItsAvatarOpensTheGalleryWithChange) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    Root root(alice);
    resize(root, 1000);
    QWidget *popup = showMiniProfile(root.app, root.providers, idOf(alice), clickAt(root, {100, 100}),
                                     personRoutes(root.app, root.providers));
    ASSERT_NE(popup, nullptr);
    MiniProfileCard *card = cardIn(*popup);
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->fields().isMe);
    // For oneself the button does not exist at all, rather than being there and disabled, so
    // callers have to expect null.
    EXPECT_EQ(card->writeButton(), nullptr);
    ASSERT_NE(card->profileButton(), nullptr);
    click(card->avatarButton());
    // Searched from the window and not from the popup, so the gallery is found whatever layer it
    // stands in.
    ASSERT_TRUE(spinUntil([&] { return root.app.findChild<QWidget *>(QStringLiteral("avatarGallery")) != nullptr; }));
    EXPECT_NE(root.app.findChild<QWidget *>(QStringLiteral("galleryChange")), nullptr);
}

TEST_F(MiniProfile, TheRoutesChooseTheFormAndWhatTheAvatarOpens) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    TazuClient &bob = ready(slot(), QStringLiteral("bobby"));
    direct(alice, bob);
    Root root(alice);
    struct Case {
        int windowWidth;
        bool popup;
    };
    // The answers are the reverse of what the 820 px rule gives: a sheet at 1000 and a popup at
    // 600. A form that ignored popupAt would fail both rounds.
    for (const Case c : {Case{1000, false}, Case{600, true}}) {
        resize(root, c.windowWidth);
        PersonRoutes routes = personRoutes(root.app, root.providers);
        QList<double> asked;
        // The route holds asked by reference and the flag by value. It may be called only within
        // this round, which is why the round ends by waiting for the card to close.
        routes.popupAt = [&asked, popup = c.popup](double width) {
            asked.append(width);
            return popup;
        };
        QList<std::pair<qint64, bool>> galleries;
        routes.openGallery = [&galleries](QWidget &, const UserPublic &user, bool isMe) {
            galleries.append({user.id, isMe});
        };
        QWidget *layer = showMiniProfile(root.app, root.providers, idOf(bob), clickAt(root, {300, 300}), routes);
        ASSERT_NE(layer, nullptr);
        // Comparing the whole list also proves that the route is asked exactly once per opening,
        // with the width of the window.
        EXPECT_EQ(asked, QList<double>{double(c.windowWidth)});
        EXPECT_EQ(layer->objectName() == QStringLiteral("miniProfilePopup"), c.popup) << c.windowWidth;
        EXPECT_EQ(qobject_cast<BottomSheet *>(layer) != nullptr, !c.popup) << c.windowWidth;
        MiniProfileCard *card = cardIn(*layer);
        ASSERT_NE(card, nullptr);
        click(card->avatarButton());
        EXPECT_EQ(galleries, (QList<std::pair<qint64, bool>>{{idOf(bob), false}}));
        // The replaced route only records the call, so a gallery found here would mean that the
        // card had opened one past its routes.
        EXPECT_EQ(root.app.findChild<QWidget *>(QStringLiteral("avatarGallery")), nullptr);
        // A sheet is closed through dismiss, a popup by a click on its barrier near the top right
        // corner: at 600 px that is the point (580, 20).
        if (auto *sheet = qobject_cast<BottomSheet *>(layer)) {
            sheet->dismiss();
        } else {
            QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(c.windowWidth - 20, 20));
        }
        ASSERT_TRUE(closed(root));
    }
}

TEST_F(MiniProfile, WriteOpensAnExistingChatWithoutARequest) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    TazuClient &bob = ready(slot(), QStringLiteral("bobby"));
    const qint64 chatId = direct(alice, bob);
    Root root(alice);
    resize(root, 1000);
    // Puts a page on the stack beforehand. The expected list holds the chat alone, so Write has to
    // replace the profile page and not open above it.
    controllerOf(root).open(ProfilePage{idOf(bob)});
    QWidget *popup = showMiniProfile(root.app, root.providers, idOf(bob), clickAt(root, {300, 300}),
                                     personRoutes(root.app, root.providers));
    ASSERT_NE(popup, nullptr);
    const qint64 since = mark();
    ASSERT_NE(cardIn(*popup)->writeButton(), nullptr);
    click(*cardIn(*popup)->writeButton());
    ASSERT_TRUE(spinUntil([&] { return controllerOf(root).pages() == QList<HomePage>{ChatPage{chatId}}; }));
    ASSERT_TRUE(closed(root));
    // Asked only after the chat is open and the card closed, when a request made on the way would
    // already be in the log.
    EXPECT_TRUE(requests(since, QStringLiteral("POST"), QStringLiteral("/api/chats/direct")).isEmpty());
}

TEST_F(MiniProfile, WriteCreatesTheChatFirstWhenThereIsNone) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    TazuClient &carol = ready(slot(), QStringLiteral("carol"));
    // Makes carol known to alice's client without creating a chat. Each card of another person in
    // these tests is preceded either by this or by a direct chat.
    ASSERT_TRUE(runSync(alice.users().get(idOf(carol))).has_value());
    Root root(alice);
    resize(root, 1000);
    QWidget *popup = showMiniProfile(root.app, root.providers, idOf(carol), clickAt(root, {300, 300}),
                                     personRoutes(root.app, root.providers));
    ASSERT_NE(popup, nullptr);
    const qint64 since = mark();
    click(*cardIn(*popup)->writeButton());
    // The id of the new chat is known only once the model holds it, so this wait comes before the
    // one for the page, which needs the id.
    ASSERT_TRUE(spinUntil([&] { return alice.chats().directWith(idOf(carol)).has_value(); }));
    const qint64 chatId = alice.chats().directWith(idOf(carol))->id;
    ASSERT_TRUE(spinUntil([&] { return controllerOf(root).pages() == QList<HomePage>{ChatPage{chatId}}; }));
    EXPECT_EQ(requests(since, QStringLiteral("POST"), QStringLiteral("/api/chats/direct")).size(), 1);
}

TEST_F(MiniProfile, ARefusedChatShowsTheServersMessageAndWriteWorksAgain) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    TazuClient &carol = ready(slot(), QStringLiteral("carol"));
    ASSERT_TRUE(runSync(alice.users().get(idOf(carol))).has_value());
    Root root(alice);
    resize(root, 1000);
    // Armed before the click and for one request only: the first POST to this path is answered
    // with 403 and the given message, and a second would go through.
    control(QStringLiteral("/control/fail"), Json{{"method", "POST"},
                                                  {"path", "/api/chats/direct"},
                                                  {"count", 1},
                                                  {"status", 403},
                                                  {"code", "forbidden"},
                                                  {"message", "Этому человеку пока нельзя написать"}});
    QWidget *popup = showMiniProfile(root.app, root.providers, idOf(carol), clickAt(root, {300, 300}),
                                     personRoutes(root.app, root.providers));
    ASSERT_NE(popup, nullptr);
    MiniProfileCard *card = cardIn(*popup);
    Button *write = card->writeButton();
    click(*write);
    // The card and its button are used again after this, so the test also relies on a refusal
    // leaving the card open.
    ASSERT_TRUE(spinUntil([&] { return !snackOver(root.app).isEmpty(); }));
    EXPECT_EQ(snackOver(root.app), QStringLiteral("Этому человеку пока нельзя написать"));
    // The message may come up before the card has finished its work, so the button is judged only
    // after busy has ended.
    ASSERT_TRUE(spinUntil([&] { return !card->busy(); }));
    EXPECT_TRUE(write->isEnabled());
    EXPECT_TRUE(controllerOf(root).pages().isEmpty());
}

TEST_F(MiniProfile, ACoverFillsTheBannerAndPeoplesTextsStayPlain) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    TazuClient &bob = ready(slot(), QStringLiteral("bobby"));
    direct(alice, bob);
    QImage picture(320, 120, QImage::Format_RGB32);
    picture.fill(QColor(0x20, 0x80, 0x40));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    // Uploading gives no more than an id. The picture becomes the cover when that id is set in the
    // next step.
    const QString cover = runSync(bob.media().uploadPublic(png));
    runSync(bob.setPictures(Json{{"cover", cover.toStdString()}}));
    ProfileStyle style;
    style.colors = {0xF0A93B, 0xE35D9B};
    runSync(bob.setProfileStyle(style));
    // As long as a bio may be: more than four lines of the card.
    const QString bio = (QStringLiteral("<b>x</b> ") + QString(40, QLatin1Char('w')) + QStringLiteral(" слово").repeated(20)).left(140);
    // The pieces come to 9 + 40 + 20 × 6 = 169 characters and are cut to 140. The tags in both the
    // name and the bio would disappear if either were taken as rich text.
    runSync(bob.updateProfile(QStringLiteral("<i>Боб</i>"), bio));
    // The changes were made by bob's client and reach alice's some time later. The card is opened
    // only once cover, bio and style are all in her cache, so that it is built from the final
    // values.
    ASSERT_TRUE(spinUntil([&] {
        const std::optional<UserPublic> seen = alice.users().cached(idOf(bob));
        return seen && seen->cover == cover && seen->bio == bio && seen->style == std::optional<ProfileStyle>(style);
    }));
    Root root(alice);
    resize(root, 1000);
    QWidget *popup = showMiniProfile(root.app, root.providers, idOf(bob), clickAt(root, {300, 300}),
                                     personRoutes(root.app, root.providers));
    ASSERT_NE(popup, nullptr);
    MiniProfileCard *card = cardIn(*popup);
    // The opening draws the card through a picture of it; then the card draws itself.
    ASSERT_TRUE(spinUntil([&] { return card->graphicsEffect() == nullptr; }));
    ASSERT_NE(card->cover(), nullptr);
    EXPECT_TRUE(spinUntil([&] { return card->cover()->loaded(); }));
    QStringList texts;
    // Collects the strings as they are painted. They are joined before the comparison because one
    // text may be split over several runs, and a search within single runs could miss it.
    for (const DrawnText &t : recordTexts(*card)) {
        texts.append(t.text);
    }
    // Drawn as it stands, in runs of one script each.
    const QString drawn = texts.join(QString());
    EXPECT_TRUE(drawn.contains(QStringLiteral("<i>Боб</i>"))) << drawn.toStdString();
    EXPECT_TRUE(drawn.contains(QStringLiteral("<b>x</b>"))) << drawn.toStdString();
    auto *shownBio = card->findChild<TextLabel *>(QStringLiteral("miniProfileBio"));
    ASSERT_NE(shownBio, nullptr);
    // The height of one line in the 15 px font serves as the unit. The bio may take four lines
    // with 4 px to spare, and has to take at least three, so a label that cut it down to one line
    // would fail as well.
    const int line = QFontMetrics(kit::font(15)).height();
    EXPECT_LE(shownBio->heightForWidth(shownBio->width()), 4 * line + 4);
    EXPECT_GE(shownBio->heightForWidth(shownBio->width()), 3 * line);
}

} // namespace
} // namespace tazu::test
