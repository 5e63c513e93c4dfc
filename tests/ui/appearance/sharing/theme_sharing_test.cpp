/*
 * Follows a theme from A's share dialog through the encrypted chat to the install button on B's
 * card, and checks what is refused on the way. The fixture drives the real widgets: share() starts
 * the task, clicks the one chat row and waits for the snack bar, and install() presses a card's
 * button and returns the theme B gained. Both clients live in one process and use the same
 * wallpaper store, so the tests tell their pictures apart by file name. Log marks show whether a
 * refusal came before any upload.
 */
#include "sharing_world.h"

#include "support/run_sync.h"

#include "app/data/message_content.h"
#include "app/look/appearance.h"
#include "app/look/theme_sharing.h"
#include "app/look/wallpaper_store.h"
#include "app/state/e2e_model.h"
#include "app/ui/appearance/view/share_theme.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/dialog.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/widgets/theme_message_card.h"
#include "util/detached.h"

#include <QTest>

namespace tazu::test {
namespace {

// The same text answers both a lost file and one over the limit, so tests of either case expect
// it.
const QString kNoPicture = QStringLiteral("Картинку фона не отправить — она пропала или больше 10 МБ");

// Whether any object within `json` has one of the keys.
bool hasKey(const Json &json, const std::vector<std::string> &keys) {
    // Looks at an object's own keys and then into their values, so "file" is found in
    // {"wallpaper": {"file": "x"}} as well. Plain values fall through to false.
    if (json.is_object()) {
        for (const auto &[key, value] : json.items()) {
            if (std::find(keys.begin(), keys.end(), key) != keys.end() || hasKey(value, keys)) {
                return true;
            }
        }
    }
    if (json.is_array()) {
        for (const Json &item : json) {
            if (hasKey(item, keys)) {
                return true;
            }
        }
    }
    return false;
}

class ThemeSharingTest : public SharingWorld {
protected:
    // Null when no dialog is open. rows() uses the result unchecked, so wait for the dialog before
    // calling it.
    Dialog *dialog() { return window->findChild<Dialog *>(); }

    // The chat rows of the open dialog: its pressables but its action buttons.
    QList<QAbstractButton *> rows() {
        QList<QAbstractButton *> found;
        for (QAbstractButton *button : dialog()->findChildren<QAbstractButton *>()) {
            if (!qobject_cast<Button *>(button)) {
                found.append(button);
            }
        }
        return found;
    }

    // Shares `theme` from A into the one chat and waits for the snack bar.
    bool share(const ThemeSpec &theme, const QString &outcome, bool pick = true) {
        // Detached, since the task can't end before a row is clicked below. With pick false no
        // dialog is expected and only the snack bar is waited for.
        startDetached(shareTheme(window.get(), pa(), theme), QStringLiteral("тест"));
        if (pick) {
            EXPECT_TRUE(spinUntil([&] { return dialog() != nullptr; }));
            const QList<QAbstractButton *> found = rows();
            EXPECT_EQ(found.size(), 1);
            if (!found.isEmpty()) {
                QTest::mouseClick(found.first(), Qt::LeftButton);
            }
        }
        return saw(outcome);
    }

    // Presses B's install button and waits for the install to end.
    ThemeSpec install(ThemeMessageCard &card, bool downloads = false) {
        // The count is taken before the click: the new theme must be the one entry added, and it
        // is read from the end of the list.
        const qsizetype before = pb().appearance().userThemes().size();
        QTest::mouseClick(card.installButton(), Qt::LeftButton);
        if (downloads) {
            // The button waits, and takes no second press, while the picture downloads.
            EXPECT_TRUE(card.busy());
            EXPECT_FALSE(card.installButton()->isEnabled());
            EXPECT_TRUE(card.installButton()->text().isEmpty());
        }
        EXPECT_TRUE(spinUntil([&] { return !card.busy(); }, 60000));
        EXPECT_EQ(pb().appearance().userThemes().size(), before + 1);
        return pb().appearance().userThemes().last();
    }

    // Puts a picture of the given size into the store and returns the name it is kept under.
    static QString stored(qsizetype size) {
        return runSync(WallpaperStore::save(pictureOfSize(size), QStringLiteral("image/png")));
    }
};

TEST_F(ThemeSharingTest, AGradientThemeTravelsWithoutIdsOrFilesAndInstallsAsANewTheme) {
    EXPECT_TRUE(share(gradientTheme(QStringLiteral("Закат"), true), QStringLiteral("Тема «Закат» отправлена")));
    const ChatMessage received = receivedByB();
    ASSERT_TRUE(received.content);
    EXPECT_EQ(received.content->kind(), QStringLiteral("theme"));
    EXPECT_EQ(received.content->text(), QStringLiteral("Тема «Закат»"));
    EXPECT_FALSE(received.media());
    const Json &payload = received.content->extra().at("theme");
    // The search goes through the whole payload, the wallpaper's object included, as ids and file
    // names mean something only on the device that made them.
    EXPECT_FALSE(hasKey(payload, {"id", "file", "mime"})) << payload.dump();
    EXPECT_EQ(payload.at("wallpaper").at("colors").size(), 3U);
    EXPECT_TRUE(payload.at("wallpaper").value("animated", false));

    // The sender's own card offers no install, as the theme is already there.
    ThemeMessageCard mine(pa(), sentByA(), true, 400, window.get());
    EXPECT_EQ(mine.installButton(), nullptr);
    ThemeMessageCard card(pb(), received, false, 400, window.get());
    card.show();
    ASSERT_NE(card.installButton(), nullptr);
    EXPECT_EQ(card.installButton()->text(), QStringLiteral("Установить"));
    // Given 400, the card still comes out 280 wide.
    EXPECT_EQ(card.width(), 280);
    EXPECT_EQ(ThemeMessageCard::kindOf(received), QStringLiteral("Ночная"));

    // The mode stays system when it was system.
    ASSERT_EQ(b->themeMode(), ThemeMode::system);
    const ThemeSpec first = install(card);
    EXPECT_TRUE(first.id.startsWith(QStringLiteral("my-"))) << first.id.toStdString();
    EXPECT_EQ(first.name, QStringLiteral("Закат"));
    EXPECT_FALSE(first.wallpaper.file);
    // The shared theme is dark, so it becomes B's night theme, while the system mode is left as it
    // was.
    EXPECT_EQ(pb().appearance().nightId(), first.id);
    EXPECT_EQ(b->themeMode(), ThemeMode::system);
    EXPECT_TRUE(saw(QStringLiteral("Тема «Закат» стоит — её можно изменить в «Оформлении»")));

    // Installing again makes a second theme; a set mode follows the theme's kind.
    b->setThemeMode(ThemeMode::light);
    // The same card is pressed again with the mode fixed to light; the dark theme gets another id
    // and turns the mode to dark.
    const ThemeSpec second = install(card);
    EXPECT_NE(second.id, first.id);
    EXPECT_EQ(b->themeMode(), ThemeMode::dark);
}

TEST_F(ThemeSharingTest, APictureOfTenMebibytesTravelsAndOneByteMoreOrAMissingFileIsRefused) {
    ThemeSpec theme = gradientTheme(QStringLiteral("Фото"), false);
    theme.wallpaper.mime = QStringLiteral("image/png");

    for (const std::optional<qsizetype> size : {std::optional<qsizetype>(kMaxSharedPicture + 1), std::optional<qsizetype>()}) {
        // The first round stores a picture one byte over the limit, the second names a file that
        // was never stored.
        theme.wallpaper.file = size ? stored(*size) : QStringLiteral("gone.png");
        const qint64 mark = logMark();
        EXPECT_TRUE(share(theme, kNoPicture));
        EXPECT_EQ(uploads(mark), 0);
        // The next round expects the same text, so the old snack bar must be gone first or it
        // would pass for the new one.
        EXPECT_TRUE(spinUntil([&] { return snack().isEmpty(); }));
    }

    // Exactly the limit, which is still allowed. A fresh mark follows, so that only this upload is
    // counted.
    const QByteArray picture = pictureOfSize(kMaxSharedPicture);
    theme.wallpaper.file = runSync(WallpaperStore::save(picture, QStringLiteral("image/png")));
    const qint64 mark = logMark();
    EXPECT_TRUE(share(theme, QStringLiteral("Тема «Фото» отправлена")));
    EXPECT_EQ(uploads(mark), 1);
    const ChatMessage received = receivedByB();
    ASSERT_TRUE(received.media());
    EXPECT_EQ(received.media()->mime, QStringLiteral("image/png"));
    EXPECT_EQ(ThemeMessageCard::kindOf(received), QStringLiteral("Дневная · фон с картинкой"));
    ThemeMessageCard card(pb(), received, false, 400, window.get());
    card.show();
    const ThemeSpec installed = install(card, true);
    EXPECT_TRUE(card.installButton()->isEnabled());
    ASSERT_TRUE(installed.wallpaper.file);
    // B saves the downloaded picture under a name of its own, so deleting one theme's file leaves
    // the other's alone. The bytes must match to the last, padding included.
    EXPECT_NE(*installed.wallpaper.file, *theme.wallpaper.file);
    EXPECT_EQ(installed.wallpaper.mime, QStringLiteral("image/png"));
    EXPECT_EQ(runSync(WallpaperStore::load(*installed.wallpaper.file)), picture);
}

TEST_F(ThemeSharingTest, AVideoWallpaperIsRefusedBeforeTheDialog) {
    ThemeSpec theme = gradientTheme(QStringLiteral("Кино"), true);
    theme.wallpaper.file = QStringLiteral("clip.mp4");
    theme.wallpaper.mime = QStringLiteral("video/mp4");
    // The clip isn't in the store either, yet the answer is the one for videos, so the type is
    // judged before the file is looked for.
    EXPECT_TRUE(share(theme, QStringLiteral("Тему с видео-фоном не отправить — поставьте картинку, GIF или градиент"),
                      false));
    EXPECT_EQ(dialog(), nullptr);
}

TEST_F(ThemeSharingTest, TheDialogOffersNoChatWhileTheEngineIsNotReady) {
    // B's engine starts again, held at the key endpoint, while its chat list stays.
    b->e2e().clear();
    // Holds the next key request for 3000 ms. It must be set before start(), whose request it is
    // to catch, and counts for one request, so later ones run at full speed.
    control(QStringLiteral("/control/delay"),
            Json{{"method", "GET"}, {"path", "/api/devices/keys"}, {"ms", 3000}, {"count", 1}});
    startDetached(b->e2e().start(), QStringLiteral("тест"));
    // These two make the case a real one: B has a chat to offer, but its engine can't encrypt yet.
    // Without a chat the empty dialog would prove nothing.
    ASSERT_FALSE(b->chats().chats().isEmpty());
    ASSERT_FALSE(b->e2e().ready());
    startDetached(pickShareChat(window.get(), pb(), QStringLiteral("Т")), QStringLiteral("тест"));
    ASSERT_TRUE(spinUntil([&] { return dialog() != nullptr; }));
    EXPECT_TRUE(rows().isEmpty());
    dialog()->dismiss();
    // Both are needed before the second try: an old dialog would be mistaken for the new one, and
    // an engine still starting would again offer no chat.
    ASSERT_TRUE(spinUntil([&] { return dialog() == nullptr && b->e2e().ready(); }));
    // Once it is ready the chat is offered.
    startDetached(pickShareChat(window.get(), pb(), QStringLiteral("Т")), QStringLiteral("тест"));
    ASSERT_TRUE(spinUntil([&] { return dialog() != nullptr; }));
    EXPECT_EQ(rows().size(), 1);
    dialog()->dismiss();
    EXPECT_TRUE(spinUntil([&] { return dialog() == nullptr; }));
}

} // namespace
} // namespace tazu::test
