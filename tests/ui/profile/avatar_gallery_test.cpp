// The avatar gallery over a stand-in server: the counter and paging, the
// animated picture of an entry, an empty history with and without
// "Сменить", failures to load, and entries whose ids are no media ids.

#include "ui/home/home_world.h"

#include "app/data/qstring_print.h"
#include "app/media/media_service.h"
#include "app/state/avatar_history.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/nav/profile_gallery.h"
#include "app/ui/widgets/avatar.h"
#include "app/ui/widgets/pictures/light_text.h"
#include "app/ui/widgets/pictures/public_picture.h"
#include "support/run_sync.h"
#include "support/test_media.h"
#include "ui/support/screen_checks.h"
#include "util/error.h"

#include <QTest>
#include <QWheelEvent>

namespace tazu::test {
namespace {

class AvatarGallery : public HomeWorld {
protected:
    // The seed changes the pattern, so uploads with different seeds are different pictures.
    static QString upload(TazuClient &client, quint32 seed) {
        return runSync(client.media().uploadPublic(encodePicture(patternImage(120, 120, seed), "png")));
    }

    static void setAvatar(TazuClient &client, const QString &avatar, const std::optional<QString> &anim) {
        Json pictures = Json::object();
        pictures["avatar"] = avatar.toStdString();
        // Without an animation the field is sent as an explicit null and not left out.
        pictures["avatarAnim"] = anim ? Json(anim->toStdString()) : Json();
        runSync(client.setPictures(std::move(pictures)));
    }

    // Looks the gallery up by its object name on each call. The tests take nullptr as the sign
    // that it is closed, so they hold no pointer to it across a close.
    static QWidget *gallery(Root &root) { return root.app.findChild<QWidget *>(QStringLiteral("avatarGallery")); }

    static QString counter(Root &root) {
        QWidget *shown = gallery(root);
        auto *label = shown ? shown->findChild<LightLabel *>(QStringLiteral("galleryCounter")) : nullptr;
        return label ? label->text() : QString();
    }

    static QString snack(QWidget &place) {
        QWidget *bar = SnackBarHost::of(place).current();
        QStringList texts;
        if (bar) {
            for (const DrawnText &t : recordTexts(*bar)) {
                texts.append(t.text);
            }
        }
        return texts.join(QLatin1Char(' '));
    }

    // Opens the gallery of `user` over the shell; it runs until closed.
    static QCoro::Task<void> show(Root &root, UserPublic user, std::function<void()> change) {
        // The history loader is made for the same user whose gallery is shown, so the pages come
        // from the server's list. The test that passes its own loader calls showAvatarGallery()
        // directly instead.
        return showAvatarGallery(shellOf(root), root.providers, user, avatarHistoryOf(root.providers, user.id),
                                 std::move(change));
    }
};

TEST_F(AvatarGallery, ThePagesCountAndTheAnimatedPictureOfAnEntryShows) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    TazuClient &bob = ready(slot(), QStringLiteral("bobby"));
    const QString first = upload(alice, 1);
    const QString second = upload(alice, 2);
    const QString still = upload(alice, 3);
    const QString moving = runSync(alice.media().uploadPublic(makeGif(QSize(60, 60))));
    // The order of these calls makes the history. The gallery shows the newest first, so the entry
    // with the animation, set last, becomes page 1 of 3.
    setAvatar(alice, first, std::nullopt);
    setAvatar(alice, second, std::nullopt);
    setAvatar(alice, still, moving);
    Root root(bob);
    // Marks the place in the request log just past what is there: after 5 entries it is 6. The
    // uploads made so far then stay out of the counts below.
    const qint64 since = static_cast<qint64>(log().size()) + 1;
    auto showing = show(root, alice.me()->user, {});
    ASSERT_TRUE(spinUntil([&] { return gallery(root) != nullptr; }));
    EXPECT_EQ(counter(root), QStringLiteral("1 из 3"));
    auto *page = qobject_cast<PublicPicture *>(gallery(root)->findChild<QWidget *>(QStringLiteral("galleryPage")));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->mediaId(), moving) << "the newest entry first, its animated picture";
    // The picture has to be loaded before the requests are counted, or its GET might not be in the
    // log yet.
    ASSERT_TRUE(spinUntil([&] { return page->loaded(); }));
    const Json entries = log(since);
    EXPECT_EQ(count(entries, QStringLiteral("GET"), QStringLiteral("/api/media/") + moving), 1);
    EXPECT_EQ(count(entries, QStringLiteral("GET"), QStringLiteral("/api/media/") + still), 0);
    EXPECT_FALSE(gallery(root)->findChild<QWidget *>(QStringLiteral("galleryChange"))) << "not the own gallery";

    QTest::keyClick(gallery(root), Qt::Key_Right);
    EXPECT_EQ(counter(root), QStringLiteral("2 из 3"));
    // A drag to the left by 200 pixels goes to the next page. Press and release alone are enough,
    // with no move event between them.
    QTest::mousePress(gallery(root), Qt::LeftButton, {}, QPoint(400, 300));
    QTest::mouseRelease(gallery(root), Qt::LeftButton, {}, QPoint(200, 300));
    EXPECT_EQ(counter(root), QStringLiteral("3 из 3"));
    QTest::keyClick(gallery(root), Qt::Key_Right);
    EXPECT_EQ(counter(root), QStringLiteral("3 из 3")) << "no page past the last";
    QTest::keyClick(gallery(root), Qt::Key_Escape);
    EXPECT_TRUE(spinUntil([&] { return gallery(root) == nullptr; }));
}

TEST_F(AvatarGallery, AnEmptyHistoryShowsTheAvatarAndChangeClosesFirst) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    Root root(alice);
    bool galleryGoneFirst = false;
    int changes = 0;
    auto showing = show(root, alice.me()->user, [&] {
        ++changes;
        // Samples the gallery at the very moment of the call. Hidden counts as gone, because the
        // widget itself may be deleted only later; the last check of this test waits for that.
        galleryGoneFirst = gallery(root) == nullptr || !gallery(root)->isVisible();
    });
    ASSERT_TRUE(spinUntil([&] { return gallery(root) != nullptr; }));
    EXPECT_EQ(counter(root), QStringLiteral("Фото пока нет"));
    auto *avatar = gallery(root)->findChild<Avatar *>();
    ASSERT_TRUE(avatar);
    EXPECT_EQ(avatar->fields().size, 220);
    auto *change = gallery(root)->findChild<LightTextButton *>(QStringLiteral("galleryChange"));
    ASSERT_TRUE(change);
    QTest::mouseClick(change, Qt::LeftButton);
    // Read with no wait, so the callback has to run within the click.
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(galleryGoneFirst);
    EXPECT_TRUE(spinUntil([&] { return gallery(root) == nullptr; }));
}

TEST_F(AvatarGallery, ThePagesAreWhatItsOwnerLoadsAndTheServerIsNotAskedForThem) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    const QString shown = upload(alice, 7);
    Root root(alice);
    const qint64 since = static_cast<qint64>(log().size()) + 1;
    int loads = 0;
    const AvatarShotsLoader load = [&]() -> QCoro::Task<QList<AvatarShot>> {
        ++loads;
        // The second shot has neither picture nor animation but still counts as a page, which
        // makes the counter say 2.
        co_return QList<AvatarShot>{AvatarShot{shown, std::nullopt}, AvatarShot{}};
    };
    auto showing = showAvatarGallery(shellOf(root), root.providers, alice.me()->user, load, {});
    ASSERT_TRUE(spinUntil([&] { return gallery(root) != nullptr; }));
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(counter(root), QStringLiteral("1 из 2"));
    auto *page = qobject_cast<PublicPicture *>(gallery(root)->findChild<QWidget *>(QStringLiteral("galleryPage")));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->mediaId(), shown);
    const QString history = QStringLiteral("/api/users/") + QString::number(alice.me()->user.id) + QStringLiteral("/avatars");
    // The history address is the one the usual loader would ask, so no request to it shows that
    // the pages came from `load` alone.
    EXPECT_EQ(count(log(since), QStringLiteral("GET"), history), 0);
    QTest::keyClick(gallery(root), Qt::Key_Escape);
    EXPECT_TRUE(spinUntil([&] { return gallery(root) == nullptr; }));
}

TEST_F(AvatarGallery, FailuresToLoadShowASnack) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    Root root(alice);
    HomeShell &shell = shellOf(root);
    const qint64 aliceId = idOf(alice);
    // A malformed answer.
    control(QStringLiteral("/control/users/%1/avatars").arg(aliceId), Json{{"items", Json::array({Json{{"avatar", 5}}})}});
    // Can be run to its end because no gallery opens. On success the task would last until
    // somebody closed the gallery.
    runSync(show(root, alice.me()->user, {}));
    EXPECT_EQ(gallery(root), nullptr);
    EXPECT_EQ(snack(shell), QStringLiteral("Не удалось открыть аватарки"));

    // A refusal carries its own message.
    control(QStringLiteral("/control/reset"), Json::object());
    // Refuses one GET of a history, with the star in place of the user's id.
    control(QStringLiteral("/control/fail"), Json{{"method", "GET"},
                                                  {"path", "/api/users/*/avatars"},
                                                  {"count", 1},
                                                  {"status", 403},
                                                  {"code", "forbidden"},
                                                  {"message", "Галерея закрыта"}});
    runSync(show(root, alice.me()->user, {}));
    // The snack of the first failure may still be up, so this waits for the new text to appear.
    EXPECT_TRUE(spinUntil([&] { return snack(shell).contains(QStringLiteral("Галерея закрыта")); }));
}

TEST_F(AvatarGallery, WithoutAConnectionTheHistoryDoesNotLoad) {
    TazuClient &fresh = open(slot());
    // The temporary history lives until the whole expression ends, so it outlasts the load that
    // runSync() waits for.
    EXPECT_THROW((void)runSync(AvatarHistory(fresh).load(1)), StateError);
    // There is no shell here: the services and a plain widget are enough for the gallery to be
    // asked for and for the snack to have a place.
    ClientServices services(fresh);
    QWidget host;
    host.resize(400, 300);
    host.show();
    UserPublic user;
    user.id = 1;
    user.displayName = QStringLiteral("Кто-то");
    runSync(showAvatarGallery(host, services.providers, user, avatarHistoryOf(services.providers, user.id), {}));
    EXPECT_FALSE(host.findChild<QWidget *>(QStringLiteral("avatarGallery")));
    EXPECT_EQ(snack(host), QStringLiteral("Не удалось открыть аватарки"));
}

TEST_F(AvatarGallery, AnEntryThatIsNoMediaIdIsAnEmptyPageAndIsNeverRequested) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    Root root(alice);
    const QString good = upload(alice, 4);
    control(QStringLiteral("/control/users/%1/avatars").arg(idOf(alice)),
            Json{{"items", Json::array({Json{{"avatar", "../../control/health"}, {"avatarAnim", "ABCDEF"}},
                                        Json{{"avatar", good.toStdString()}}})}});
    const QList<AvatarShot> shots = runSync(AvatarHistory(alice).load(idOf(alice)));
    // The entry that cannot be used stays in the list as an empty shot, so the entries after it
    // keep their page numbers.
    ASSERT_EQ(shots.size(), 2);
    EXPECT_FALSE(shots[0].avatar);
    EXPECT_FALSE(shots[0].avatarAnim);
    EXPECT_EQ(shots[1].avatar, good);

    const qint64 since = static_cast<qint64>(log().size()) + 1;
    auto showing = show(root, alice.me()->user, {});
    ASSERT_TRUE(spinUntil([&] { return gallery(root) != nullptr; }));
    QWidget *page = gallery(root)->findChild<QWidget *>(QStringLiteral("galleryPage"));
    ASSERT_TRUE(page);
    EXPECT_FALSE(qobject_cast<PublicPicture *>(page)) << "an empty page";
    // Gives a request made by mistake the time to reach the log before the log is read.
    spinFor(300);
    for (const Json &entry : log(since)) {
        // The check covers the valid picture of page 2 as well, so nothing may be fetched ahead
        // while page 1 is up.
        EXPECT_EQ(entry.value("path", std::string()).find("/api/media/"), std::string::npos) << entry.dump();
    }
    QTest::keyClick(gallery(root), Qt::Key_Escape);
}

TEST_F(AvatarGallery, OneWheelGestureTurnsOnePage) {
    TazuClient &alice = ready(slot(), QStringLiteral("alice"));
    Root root(alice);
    // Five entries that are empty pages: nothing to fetch.
    Json items = Json::array();
    for (int i = 0; i < 5; ++i) {
        // The word is no media id, so each entry becomes an empty page that still counts.
        items.push_back(Json{{"avatar", "none"}});
    }
    control(QStringLiteral("/control/users/%1/avatars").arg(idOf(alice)), Json{{"items", items}});
    auto showing = show(root, alice.me()->user, {});
    ASSERT_TRUE(spinUntil([&] { return gallery(root) != nullptr; }));
    // The events carry this made-up time in milliseconds, so pauses between gestures are exact and
    // cost no real waiting.
    quint64 at = 1000;
    // `dy` is the angle in Qt's units, where a usual mouse notch is 120 and a negative value goes
    // to the next page. `after` is the time since the previous event. sendEvent() delivers at
    // once, so the counter can be read right after.
    const auto wheel = [&](int dy, Qt::ScrollPhase phase, quint64 after) {
        at += after;
        const QPointF centre = QRectF(gallery(root)->rect()).center();
        QWheelEvent event(centre, gallery(root)->mapToGlobal(centre), QPoint(), QPoint(0, dy), Qt::NoButton, {}, phase,
                          false);
        event.setTimestamp(at);
        QApplication::sendEvent(gallery(root), &event);
    };
    // A touchpad's swipe without phases: many small events close together.
    for (int i = 0; i < 30; ++i) {
        // Together these make -450, almost four notches, but 10 ms apart they are one gesture and
        // turn one page.
        wheel(-15, Qt::NoScrollPhase, 10);
    }
    EXPECT_EQ(counter(root), QStringLiteral("2 из 5"));
    // After a pause the next swipe turns the next page.
    for (int i = 0; i < 30; ++i) {
        // Only the first event comes after 400 ms, and that gap alone starts a new gesture.
        wheel(-15, Qt::NoScrollPhase, i == 0 ? 400 : 10);
    }
    EXPECT_EQ(counter(root), QStringLiteral("3 из 5"));
    // With phases: what coasts on after the end turns nothing, the next begin starts anew at once.
    wheel(0, Qt::ScrollBegin, 5);
    for (int i = 0; i < 10; ++i) {
        // Ten steps of -20 make -200, enough for one page, from 3 to 4. The same amount again as
        // momentum must leave the counter at 4.
        wheel(-20, Qt::ScrollUpdate, 5);
    }
    wheel(0, Qt::ScrollEnd, 5);
    for (int i = 0; i < 10; ++i) {
        wheel(-20, Qt::ScrollMomentum, 5);
    }
    EXPECT_EQ(counter(root), QStringLiteral("4 из 5"));
    // Begins 5 ms after the last momentum event, far less than the pause used above, so the phase
    // itself must start the new gesture.
    wheel(0, Qt::ScrollBegin, 5);
    wheel(120, Qt::ScrollUpdate, 5);
    EXPECT_EQ(counter(root), QStringLiteral("3 из 5")) << "back";
    // A mouse's notches apart turn a page each; a jitter turns none.
    wheel(-120, Qt::NoScrollPhase, 300);
    // Two full notches 300 ms apart are two gestures, from page 3 to page 5.
    wheel(-120, Qt::NoScrollPhase, 300);
    EXPECT_EQ(counter(root), QStringLiteral("5 из 5"));
    // A positive turn leads back, so on the last page a jitter taken for a gesture would show as
    // page 4.
    wheel(10, Qt::NoScrollPhase, 300);
    EXPECT_EQ(counter(root), QStringLiteral("5 из 5"));
    QTest::keyClick(gallery(root), Qt::Key_Escape);
}

} // namespace
} // namespace tazu::test
