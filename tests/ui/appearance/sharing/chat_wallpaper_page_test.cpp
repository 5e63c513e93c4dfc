/*
 * Covers a chat's wallpaper page from opening to saving or leaving, and the photo viewer's action
 * that opens it with a picture. Picks go from a queue of paths through the page into the wallpaper
 * store; saving writes to A's appearance and, with the switch on, sends the wallpaper to B. Files
 * the page stored and nothing uses are released when it ends. That happens later, so tests poll
 * for a file to vanish, and wait a fixed time before checking that one has stayed.
 */
#include "sharing_world.h"

#include "support/run_sync.h"

#include "app/look/appearance.h"
#include "app/look/theme_sharing.h"
#include "app/look/wallpaper_presets.h"
#include "app/look/wallpaper_store.h"
#include "app/state/e2e_model.h"
#include "app/state/groups_model.h"
#include "app/state/users_model.h"
#include "app/ui/appearance/view/chat_wallpaper_view.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/segmented_button.h"
#include "app/ui/kit/switch_row.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/root/home_controller.h"
#include "app/ui/root/home_shell.h"
#include "app/ui/chat/viewers/photo_wallpaper_action.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

namespace tazu::test {
namespace {

const QString kVideoNote = QStringLiteral("Видео собеседнику не отправить — только картинку, GIF или градиент");
const QString kTooLarge = QStringLiteral("Собеседнику можно отправить фон до 10 МБ");

QByteArray encoded(const QImage &image, const char *format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage plainImage(QSize size, QRgb colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Pictures are prepared and scaled on pooled threads; they are all ended
// before the process ends, so that none ends during the leak check.
class PoolSettle final : public ::testing::Environment {
public:
    void TearDown() override { QThreadPool::globalInstance()->waitForDone(); }
};

// Registered while statics are set up, before the tests run; GoogleTest owns the environment from
// here and deletes it.
const auto *const settle = ::testing::AddGlobalTestEnvironment(new PoolSettle);

// The page of A's chat with B, over A's services, its pop through a
// controller of the test's own and its picks from a folder of the test's own.
class ChatWallpaperPageTest : public SharingWorld {
protected:
    HomeController controller;
    QTemporaryDir files;
    QStringList picks;

    // The file is flushed and closed as `out` goes out of scope, so a caller can read the returned
    // full path at once.
    QString file(const QString &name, const QByteArray &bytes) const {
        QFile out(files.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return out.fileName();
    }

    // Hands out the queued paths oldest first; with an empty queue it answers none. The lambda
    // holds `this`, so the fixture must outlive a page that uses it.
    WallpaperPicker picker() {
        return [this](QWidget &) {
            std::optional<QString> path;
            if (!picks.isEmpty()) {
                path = picks.takeFirst();
            }
            // The path goes in as a parameter because a coroutine copies its parameters into its
            // frame; a capture would live in this temporary lambda, which is gone after the
            // statement.
            return [](std::optional<QString> p) -> QCoro::Task<std::optional<QString>> { co_return p; }(path);
        };
    }

    // Opens the page on the controller too, so that its pop can be seen there. Without `start` the
    // view begins with what is stored for the chat; with `providers` it works for another client
    // than A.
    std::unique_ptr<ChatWallpaperView> page(qint64 chatId, std::optional<Wallpaper> start = std::nullopt,
                                            Providers *providers = nullptr) {
        controller.open(ChatWallpaperPage{chatId, start});
        auto shown = std::make_unique<ChatWallpaperView>(providers ? *providers : pa(), controller, chatId, start,
                                                         picker(), window.get());
        shown->resize(window->size());
        shown->show();
        QCoreApplication::processEvents();
        return shown;
    }

    // Picks a small picture of `colour` through the page's controls.
    void pick(ChatWallpaperView &view, QRgb colour) {
        const QByteArray png = encoded(plainImage({40, 30}, colour), "PNG");
        // The colour makes the name, such as pick-ff112233.png, so picks of different colours
        // don't overwrite one another.
        picks.append(file(QStringLiteral("pick-%1.png").arg(colour, 0, 16), png));
        // Counted before the click: the pick is done once the controls are idle and the page holds
        // one file more. A failed ASSERT leaves just this helper, not the calling test.
        const qsizetype before = view.storedFiles().size();
        QTest::mouseClick(&view.controls().pickerTile(), Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return !view.controls().busy() && view.storedFiles().size() == before + 1; }));
    }

    // Taps "Сохранить" and waits for the page to close.
    void save(ChatWallpaperView &view) {
        // Works while the page's entry is the sole one on the controller, as an empty stack is the
        // sign of closing.
        QTest::mouseClick(&view.saveButton(), Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return controller.pages().isEmpty(); }));
    }

    // Taps "Как в теме" (0) or "Свой" (1).
    static void choose(ChatWallpaperView &view, int index) {
        QTest::mouseClick(&view.choice(), Qt::LeftButton, {}, view.choice().segmentRect(index).center());
    }

    // Visibility relative to the page, so the result doesn't depend on whether the window itself
    // is on screen.
    bool sendShown(ChatWallpaperView &view) const { return view.sendRow().isVisibleTo(&view); }

    Wallpaper storedWallpaper(const QByteArray &bytes, const QString &mime) const {
        Wallpaper w = WallpaperPresets::plain({0xFF223344, 0xFF556677});
        w.file = runSync(WallpaperStore::save(bytes, mime));
        w.mime = mime;
        return w;
    }

    static bool inStore(const QString &name) { return storeFiles().contains(name); }
};

TEST_F(ChatWallpaperPageTest, TheSwitchShowsOnlyForAPeerWhoCanReceiveIt) {
    // A direct chat with a ready peer: the switch, once a wallpaper of its own is chosen.
    auto direct = page(chat);
    EXPECT_FALSE(direct->current());
    EXPECT_FALSE(sendShown(*direct));
    choose(*direct, 1);
    ASSERT_TRUE(direct->current());
    EXPECT_TRUE(sendShown(*direct));
    EXPECT_EQ(direct->sendRow().subtitle(),
              b->me()->user.displayName + QStringLiteral(" увидит этот же фон и сможет вернуть свой"));

    // The peer's profile without a published identity hides it.
    UserPublic bare = b->me()->user;
    bare.identity.reset();
    a->users().onUser(bare);
    EXPECT_FALSE(sendShown(*direct));
    a->users().onUser(b->me()->user);
    EXPECT_TRUE(sendShown(*direct));
    direct.reset();

    const Wallpaper own = WallpaperPresets::plain({0xFF101010, 0xFF202020});
    const qint64 saved = runSync(a->chats().openSaved());
    // Starting with a wallpaper of its own rules out the other reason for a hidden switch, that
    // none is chosen.
    auto savedPage = page(saved, own);
    EXPECT_FALSE(sendShown(*savedPage));
    EXPECT_EQ(savedPage->explanation().text(), QStringLiteral("Фон Избранного хранится только на этом устройстве."));
    savedPage.reset();

    const qint64 group = runSync(a->groups().create(QStringLiteral("Клуб"), {b->me()->user}));
    ASSERT_TRUE(spinUntil([&] { return a->chats().byId(group).has_value(); }));
    auto groupPage = page(group, own);
    EXPECT_FALSE(sendShown(*groupPage));
    groupPage.reset();

    // A's new device whose engine is held back by the server.
    control(QStringLiteral("/control/delay"),
            Json{{"method", "GET"}, {"path", "/api/devices/keys"}, {"ms", 3000}, {"count", 1}});
    ClientSlot &second = slot();
    TazuClient &late = open(second);
    // Not awaited yet: the login is still running while the page is checked, and its task is
    // collected at the end.
    auto login = late.login(url(), QStringLiteral("anna_k"), QStringLiteral("anna_k-password"));
    // Signed in, the engine starting: the chat list waits for it.
    ASSERT_TRUE(spinUntil([&] { return late.me().has_value(); }));
    ClientServices services(late);
    auto held = page(chat, own, &services.providers);
    // Has to be reached within the 3000 ms that one key request is held, or the engine could
    // already be ready.
    EXPECT_FALSE(late.e2e().ready());
    EXPECT_FALSE(sendShown(*held));
    // Once the engine is ready the page follows.
    ASSERT_TRUE(spinUntil([&] { return late.e2e().ready(); }));
    EXPECT_TRUE(spinUntil([&] { return sendShown(*held); }));
    EXPECT_FALSE(runSync(std::move(login)));
    held.reset();
}

TEST_F(ChatWallpaperPageTest, AVideoIsNeverOfferedToThePeer) {
    const QString name = b->me()->user.displayName;
    // The bytes are no film; the mime type alone makes it a video for the page.
    auto view = page(chat, storedWallpaper(QByteArray("a film"), QStringLiteral("video/mp4")));
    ASSERT_TRUE(sendShown(*view));
    EXPECT_FALSE(view->sendRow().isEnabled());
    EXPECT_EQ(view->sendRow().subtitle(), kVideoNote);
    EXPECT_EQ(view->explanation().text(),
              QStringLiteral("Фон только у переписки с «%1» и только на этом устройстве. Собеседник его не видит.")
                  .arg(name));

    // The switch turned on for a picture says so, and a video takes it back.
    QTest::mouseClick(view->controls().presetTiles()[0], Qt::LeftButton);
    ASSERT_TRUE(view->sendRow().isEnabled());
    QTest::mouseClick(&view->sendRow(), Qt::LeftButton);
    EXPECT_EQ(view->explanation().text(), QStringLiteral("Фон у переписки с «%1» — здесь и у собеседника.").arg(name));
}

TEST_F(ChatWallpaperPageTest, APictureOfTenMebibytesReachesThePeerAndOneByteMoreSavesNothing) {
    const QByteArray over = pictureOfSize(kMaxSharedPicture + 1);
    // One byte over the limit: the page says so, stays open, and keeps the wallpaper from being
    // stored for A's own chat as well.
    auto refused = page(chat, storedWallpaper(over, QStringLiteral("image/png")));
    QTest::mouseClick(&refused->sendRow(), Qt::LeftButton);
    QTest::mouseClick(&refused->saveButton(), Qt::LeftButton);
    EXPECT_TRUE(saw(kTooLarge));
    EXPECT_FALSE(pa().appearance().chatWallpaper(chat));
    EXPECT_FALSE(controller.pages().isEmpty());
    refused.reset();
    // The refused page is still on the controller's stack; save() waits for an empty one.
    controller.home();

    const QByteArray exact = pictureOfSize(kMaxSharedPicture);
    const Wallpaper start = storedWallpaper(exact, QStringLiteral("image/png"));
    auto view = page(chat, start);
    QTest::mouseClick(&view->sendRow(), Qt::LeftButton);
    save(*view);
    EXPECT_EQ(pa().appearance().chatWallpaper(chat), start);
    const ChatMessage received = receivedByB();
    // B's side is applied by hand here; comparing the loaded bytes shows that the picture was
    // neither scaled nor encoded again.
    runSync(applySharedWallpaper(pb().appearance(), b->media(), received));
    const std::optional<Wallpaper> applied = pb().appearance().chatWallpaper(chat);
    ASSERT_TRUE(applied && applied->file);
    EXPECT_EQ(runSync(WallpaperStore::load(*applied->file)), exact);
}

TEST_F(ChatWallpaperPageTest, SavingKeepsOnlyTheChosenPick) {
    auto view = page(chat);
    choose(*view, 1);
    pick(*view, 0xFF112233);
    pick(*view, 0xFF445566);
    const QStringList picked = view->storedFiles();
    ASSERT_EQ(picked.size(), 2);
    EXPECT_EQ(view->current()->file, picked[1]);
    save(*view);
    // The earlier pick was replaced before saving, so it has no user left and its file goes.
    ASSERT_TRUE(spinUntil([&] { return !inStore(picked[0]); }));
    EXPECT_TRUE(inStore(picked[1]));
    EXPECT_EQ(pa().appearance().chatWallpaper(chat)->file, picked[1]);
}

TEST_F(ChatWallpaperPageTest, LeavingReleasesEveryPickThatNothingElseUses) {
    auto view = page(chat, WallpaperPresets::plain({0xFF101010, 0xFF202020}));
    pick(*view, 0xFF112233);
    pick(*view, 0xFF445566);
    pick(*view, 0xFF778899);
    const QStringList picked = view->storedFiles();
    // Another chat and a theme use the first two meanwhile.
    Wallpaper other = *view->current();
    // A wallpaper refers to its file by name, so sharing the name is enough to give the first two
    // picks another user.
    other.file = picked[0];
    runSync(pa().appearance().setChatWallpaper(chat + 1000, other));
    ThemeSpec theme = gradientTheme(QStringLiteral("С картинкой"), false);
    theme.wallpaper.file = picked[1];
    theme.wallpaper.mime = QStringLiteral("image/jpeg");
    runSync(pa().appearance().saveTheme(theme));

    view.reset();
    // The third file's removal shows that the release has run; the extra 100 ms give a wrong
    // removal of the others time to show.
    ASSERT_TRUE(spinUntil([&] { return !inStore(picked[2]); }));
    spinFor(100);
    EXPECT_TRUE(inStore(picked[0]));
    EXPECT_TRUE(inStore(picked[1]));
    EXPECT_FALSE(pa().appearance().chatWallpaper(chat));
}

TEST_F(ChatWallpaperPageTest, TheThemesWallpaperRemovesTheChatsOwnAndReleasesThePick) {
    runSync(pa().appearance().setChatWallpaper(chat, WallpaperPresets::plain({0xFF101010, 0xFF202020})));
    auto view = page(chat);
    ASSERT_TRUE(view->current());
    pick(*view, 0xFF112233);
    const QString picked = view->storedFiles().at(0);
    // Segment 0 clears the page's current wallpaper; with the save the chat's stored one goes too,
    // and the pick has no user.
    choose(*view, 0);
    EXPECT_FALSE(view->current());
    EXPECT_FALSE(view->controls().isVisibleTo(view.get()));
    save(*view);
    EXPECT_FALSE(pa().appearance().chatWallpaper(chat));
    EXPECT_TRUE(spinUntil([&] { return !inStore(picked); }));
}

TEST_F(ChatWallpaperPageTest, OwnInAPictureThemeRefersToTheThemesFile) {
    ThemeSpec theme = gradientTheme(QStringLiteral("С картинкой"), false);
    theme.wallpaper = storedWallpaper(encoded(plainImage({40, 30}, 0xFF335577), "PNG"), QStringLiteral("image/png"));
    runSync(pa().appearance().saveTheme(theme));
    pa().appearance().choose(*pa().appearance().byId(theme.id));
    auto view = page(chat);
    // Choosing a wallpaper of its own starts from the theme's, so both name the same file and no
    // copy is made.
    choose(*view, 1);
    ASSERT_TRUE(view->current());
    EXPECT_EQ(view->current()->file, theme.wallpaper.file);
    save(*view);
    EXPECT_EQ(pa().appearance().chatWallpaper(chat)->file, theme.wallpaper.file);
    // The page didn't store this file, so closing it must leave the file alone; the wait gives a
    // late removal time to show.
    spinFor(100);
    EXPECT_TRUE(inStore(*theme.wallpaper.file));
}

// The photo viewer's action, over A's home shell in the window.
class PhotoWallpaperActionTest : public ChatWallpaperPageTest {
protected:
    std::unique_ptr<HomeShell> shell;
    int closed = 0;

    // The shell uses the providers and the window of the base, so it is built after them and, in
    // TearDown, ended before them.
    void SetUp() override {
        ChatWallpaperPageTest::SetUp();
        shell = std::make_unique<HomeShell>(pa(), window.get());
        shell->resize(window->size());
        shell->show();
        QCoreApplication::processEvents();
    }

    void TearDown() override {
        shell.reset();
        ChatWallpaperPageTest::TearDown();
    }

    // Runs the action from a viewer in the window; the page it opened.
    ChatWallpaperView *run(const QByteArray &bytes, const QString &mime) {
        std::optional<PhotoWallpaperAction> action = photoWallpaperAction(*shell, bytes, chat, mime);
        EXPECT_TRUE(action);
        // EXPECT_TRUE doesn't stop the helper, and calling an empty optional's action would be
        // undefined.
        if (!action) {
            return nullptr;
        }
        runSync((*action)(*window, [this] { ++closed; }));
        QCoreApplication::processEvents();
        // Gives null when the shell's detail is some other widget, so callers check it before use.
        return qobject_cast<ChatWallpaperView *>(shell->detail());
    }
};

TEST_F(PhotoWallpaperActionTest, OnlyPicturesOfRealChatsInsideTheHomeShell) {
    const QByteArray gif = encoded(plainImage({8, 8}, 0xFF00FF00), "GIF");
    // Three refusals, each differing from the accepted call at the end: chat 0, a video, a widget
    // outside the shell.
    EXPECT_FALSE(photoWallpaperAction(*shell, gif, 0, QStringLiteral("image/gif")));
    EXPECT_FALSE(photoWallpaperAction(*shell, QByteArray("film"), chat, QStringLiteral("video/mp4")));
    QWidget elsewhere;
    EXPECT_FALSE(photoWallpaperAction(elsewhere, gif, chat, QStringLiteral("image/gif")));
    EXPECT_TRUE(photoWallpaperAction(*shell, gif, chat, QStringLiteral("image/gif")));
}

TEST_F(PhotoWallpaperActionTest, AGifIsStoredAsItIsAndAJpegIsPrepared) {
    const QByteArray gif = encoded(plainImage({8, 8}, 0xFF00FF00), "GIF");
    ChatWallpaperView *first = run(gif, QStringLiteral("image/gif"));
    ASSERT_TRUE(first);
    EXPECT_EQ(closed, 1);
    ASSERT_TRUE(first->current() && first->current()->file);
    EXPECT_EQ(runSync(WallpaperStore::load(*first->current()->file)), gif);
    // The store's file name can't be known beforehand, so it is taken from the result; the rest
    // must equal a plain wallpaper on the empty fill.
    Wallpaper expected = WallpaperPresets::plain({Wallpaper::kEmptyFill});
    expected.file = first->current()->file;
    expected.mime = QStringLiteral("image/gif");
    EXPECT_EQ(*first->current(), expected);
    EXPECT_EQ(first->storedFiles(), QStringList{*expected.file});

    // Another picture for the same chat: a page of its own.
    const QByteArray jpeg = encoded(plainImage({3000, 1500}, 0xFF884422), "JPEG");
    ChatWallpaperView *second = run(jpeg, QStringLiteral("image/jpeg"));
    ASSERT_TRUE(second && second->current());
    EXPECT_NE(second, first);
    EXPECT_EQ(second->current()->mime, QStringLiteral("image/jpeg"));
    EXPECT_EQ(second->storedFiles(), QStringList{*second->current()->file});
    const std::optional<QByteArray> prepared = runSync(WallpaperStore::load(*second->current()->file));
    ASSERT_TRUE(prepared);
    QBuffer buffer;
    buffer.setData(*prepared);
    // 3000 × 1500 is scaled to 2048 on the longer side: 1500 × 2048 / 3000 = 1024.
    EXPECT_EQ(QImageReader(&buffer).size(), QSize(2048, 1024));
}

TEST_F(PhotoWallpaperActionTest, FromADarkViewerThePageStartsDimmed) {
    theme->setMode(ThemeMode::dark);
    // The theme changes over time, so the test waits until the current look has reached the dark
    // target.
    ASSERT_TRUE(spinUntil([&] { return theme->current() == theme->target(); }));
    ChatWallpaperView *view = run(encoded(plainImage({8, 8}, 0xFF00FF00), "GIF"), QStringLiteral("image/gif"));
    ASSERT_TRUE(view && view->current());
    EXPECT_DOUBLE_EQ(view->current()->dim, 0.3);
}

TEST_F(PhotoWallpaperActionTest, ABadPictureIsSaidAndTheViewerStays) {
    // The mime type is that of a picture, so there is an action; the bytes fail when it runs.
    std::optional<PhotoWallpaperAction> action =
        photoWallpaperAction(*shell, QByteArray("no picture"), chat, QStringLiteral("image/jpeg"));
    ASSERT_TRUE(action);
    const QStringList before = storeFiles();
    runSync((*action)(*window, [this] { ++closed; }));
    EXPECT_EQ(closed, 0);
    EXPECT_TRUE(spinUntil([&] { return snack().startsWith(QStringLiteral("Фон не получился:")); }));
    EXPECT_EQ(storeFiles(), before);
}

} // namespace
} // namespace tazu::test
