/*
 * Checks how the ring and message sounds are chosen: a click on a tile's row opens a dialog of
 * radio rows, which is ended with answer(), where action 0 cancels and action 1 confirms. A choice
 * reaches Prefs only on confirming. An own file comes from the queued picker and is in the media
 * store as soon as it is picked, so the tests watch the stored files along with the preference: a
 * file that ends up unused has to go. Sounds the dialog plays land in `plays`.
 */
#include "settings_world.h"

#include "app/look/wallpaper_store.h"
#include "app/prefs.h"
#include "app/ui/kit/list_row.h"
#include "app/ui/kit/radio_row.h"
#include "app/ui/settings/sound_tiles.h"

#include <sys/stat.h>

namespace tazu::test {
namespace {

class SoundTilesTest : public SettingsWorld {
protected:
    void SetUp() override {
        SettingsWorld::SetUp();
        client = &open(slot());
        tiles = new SoundTiles(providersOf(*client), hooks());
        // Hands the tiles to the window, which deletes them in TearDown; the test keeps only a
        // plain pointer.
        column->addWidget(tiles);
    }

    [[nodiscard]] Prefs &prefs() const { return client->prefs(); }
    Dialog *openDialog(bool ring) {
        (ring ? tiles->ringRow() : tiles->messageRow()).click();
        return shownDialog();
    }
    // The checked choice of the open dialog: its radio value.
    [[nodiscard]] static QString checked(Dialog *dialog) {
        for (RadioRow *row : dialog->findChildren<RadioRow *>()) {
            if (row->isChecked()) {
                return row->objectName();
            }
        }
        return {};
    }
    static RadioRow *choice(Dialog *dialog, const QString &value) { return dialog->findChild<RadioRow *>(value); }
    // Picks `path` through the dialog's own-file row and waits for the file row.
    bool pick(Dialog *dialog, const QString &path) {
        picks.append(path);
        dialog->findChild<ListRow *>(QStringLiteral("ownFile"))->click();
        // An empty `picks` means the picker has taken the path; the `__file` row appears once the
        // file has been accepted.
        return spinUntil([&] { return picks.isEmpty() && choice(dialog, QStringLiteral("__file")) != nullptr; });
    }
    // An own file already chosen as the message sound.
    QString storedMessageFile() {
        // Saving the bytes and setting the preference are separate steps, as a stored choice needs
        // both the file and a preference naming it.
        const QString name = runSync(WallpaperStore::save(QByteArray(100, 'x'), QStringLiteral("audio/ogg")));
        prefs().setMessageSound(Sounds::fileChoice(name, QStringLiteral("audio/ogg"), QStringLiteral("мой.ogg")));
        return name;
    }

    TazuClient *client = nullptr;
    SoundTiles *tiles = nullptr;
};

TEST_F(SoundTilesTest, WithNothingStoredTheDialogsSelectTheDefaults) {
    EXPECT_EQ(tiles->messageRow().subtitle(), QStringLiteral("Динь-динь"));
    EXPECT_EQ(tiles->ringRow().subtitle(), QStringLiteral("Мелодия Tazu"));
    const struct {
        bool ring;
        const char *selected;
        QStringList labels;
    } cases[] = {
        {true, "melody", {"Мелодия Tazu", "Классический", "Мягкий", "Цифровой"}},
        {false, "ding", {"Динь-динь", "Капля", "Колокольчик", "Щелчок"}},
    };
    for (const auto &c : cases) {
        Dialog *dialog = openDialog(c.ring);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(checked(dialog), QString::fromLatin1(c.selected));
        QStringList labels;
        for (RadioRow *row : dialog->findChildren<RadioRow *>()) {
            labels.append(row->text());
        }
        EXPECT_EQ(labels, c.labels);
        ASSERT_TRUE(answer(dialog, 0));
    }
    // Cancelling leaves both preferences unset, so the defaults shown are not written back.
    EXPECT_FALSE(prefs().ringSound());
    EXPECT_FALSE(prefs().messageSound());
}

TEST_F(SoundTilesTest, AnUnknownStoredIdOpensOnTheFirstAndAnUntouchedDoneStoresNothing) {
    // `ding` is a message sound and not one of the ring sounds, so the ring dialog does not know
    // it. It selects its first row, melody, but confirming without a click must leave the stored
    // id as it was.
    prefs().setRingSound(QStringLiteral("ding"));
    Dialog *dialog = openDialog(true);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(checked(dialog), QStringLiteral("melody"));
    ASSERT_TRUE(answer(dialog, 1));
    EXPECT_EQ(prefs().ringSound(), QStringLiteral("ding"));
    EXPECT_TRUE(plays.isEmpty());
}

TEST_F(SoundTilesTest, ABuiltInReplacesAnOwnFileOnDoneAndCancelKeepsIt) {
    const QString name = storedMessageFile();
    const QString stored = *prefs().messageSound();
    Dialog *dialog = openDialog(false);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(checked(dialog), QStringLiteral("__file"));
    EXPECT_EQ(choice(dialog, QStringLiteral("__file"))->text(), QStringLiteral("мой.ogg"));
    choice(dialog, QStringLiteral("drop"))->click();
    // Clicking a built-in drops the file row from the dialog, yet the preference and the stored
    // file stay as they are until the dialog is confirmed, so cancelling loses nothing.
    ASSERT_TRUE(spinUntil([&] { return choice(dialog, QStringLiteral("__file")) == nullptr; }));
    ASSERT_TRUE(answer(dialog, 0));
    EXPECT_EQ(prefs().messageSound(), stored);
    EXPECT_EQ(storedFiles(), QStringList{name});

    dialog = openDialog(false);
    ASSERT_TRUE(dialog);
    choice(dialog, QStringLiteral("drop"))->click();
    ASSERT_TRUE(answer(dialog, 1));
    EXPECT_EQ(prefs().messageSound(), QStringLiteral("drop"));
    // Removing the old file can still be under way when the dialog has gone, so the test waits for
    // it.
    ASSERT_TRUE(spinUntil([] { return storedFiles().isEmpty(); }));
    // The row follows the stored choice once its change notice comes round.
    EXPECT_TRUE(spinUntil([&] { return tiles->messageRow().subtitle() == QStringLiteral("Капля"); }))
        << tiles->messageRow().subtitle().toStdString();
}

TEST_F(SoundTilesTest, APickedFileGoesWhenItIsNotStored) {
    const QString path = soundFile(QStringLiteral("звонок.mp3"), 2000);
    Dialog *dialog = openDialog(true);
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(pick(dialog, path));
    EXPECT_EQ(titles, QStringList{QStringLiteral("Мелодия звонка")});
    EXPECT_EQ(checked(dialog), QStringLiteral("__file"));
    EXPECT_EQ(storedFiles().size(), 1);
    ASSERT_TRUE(answer(dialog, 0));
    ASSERT_TRUE(spinUntil([] { return storedFiles().isEmpty(); })) << "cancelled";
    EXPECT_FALSE(prefs().ringSound());

    dialog = openDialog(true);
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(pick(dialog, path));
    choice(dialog, QStringLiteral("soft"))->click();
    ASSERT_TRUE(answer(dialog, 1));
    EXPECT_EQ(prefs().ringSound(), QStringLiteral("soft"));
    ASSERT_TRUE(spinUntil([] { return storedFiles().isEmpty(); })) << "replaced by a built-in";

    dialog = openDialog(true);
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(pick(dialog, path));
    ASSERT_TRUE(answer(dialog, 1));
    // Reads the stored preference back into the file's id, name and type. The id has to match the
    // only file in the store, so the two earlier picks must have left nothing behind.
    const std::optional<SoundFile> own = Sounds::file(prefs().ringSound().value_or(QString()));
    ASSERT_TRUE(own);
    EXPECT_EQ(own->name, QStringLiteral("звонок.mp3"));
    EXPECT_EQ(own->mime, QStringLiteral("audio/mpeg"));
    EXPECT_EQ(storedFiles(), QStringList{own->storedId});
    EXPECT_EQ(tiles->ringRow().subtitle(), QStringLiteral("Свой: звонок.mp3"));
}

TEST_F(SoundTilesTest, TooLargeFilesAndFifosAreRefusedWhileTheDialogStaysOpen) {
    const QString fifo = _dir.filePath(QStringLiteral("pipe.ogg"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The first file is one byte over the limit: 3 * 1024 * 1024 + 1 = 3145729. The FIFO has no
    // writer, so a plain blocking open for reading would hang; it has to be refused with the same
    // message.
    const QString paths[] = {soundFile(QStringLiteral("big.wav"), 3 * 1024 * 1024 + 1), fifo};
    for (const QString &path : paths) {
        Dialog *dialog = openDialog(false);
        ASSERT_TRUE(dialog);
        picks.append(path);
        dialog->findChild<ListRow *>(QStringLiteral("ownFile"))->click();
        ASSERT_TRUE(spinUntil([&] { return snackText() == QStringLiteral("Свой звук — до 3 МБ"); })) << path.toStdString();
        EXPECT_FALSE(dialog->isFinished());
        EXPECT_EQ(checked(dialog), QStringLiteral("ding"));
        EXPECT_TRUE(storedFiles().isEmpty());
        ASSERT_TRUE(answer(dialog, 0));
        // Empties the snack bar, or the second path would find the first one's message and pass
        // without being refused.
        SnackBarHost::of(*window).show({});
    }
    // Exactly the limit is taken.
    Dialog *dialog = openDialog(false);
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(pick(dialog, soundFile(QStringLiteral("full.wav"), 3 * 1024 * 1024)));
    ASSERT_TRUE(answer(dialog, 0));
}

TEST_F(SoundTilesTest, PreviewsPlayAtSevenTenths) {
    Dialog *dialog = openDialog(false);
    ASSERT_TRUE(dialog);
    choice(dialog, QStringLiteral("bell"))->click();
    ASSERT_TRUE(spinUntil([&] { return plays.size() == 1; }));
    EXPECT_EQ(plays[0].volume, 0.7);
    EXPECT_FALSE(plays[0].loop);
    EXPECT_TRUE(plays[0].bytes == Sounds::builtIn(QStringLiteral("bell")));

    // Picking a file previews it as well, without a click on its row, which makes this the second
    // play.
    ASSERT_TRUE(pick(dialog, soundFile(QStringLiteral("a.ogg"), 500)));
    ASSERT_TRUE(spinUntil([&] { return plays.size() == 2; }));
    EXPECT_EQ(plays[1].volume, 0.7);
    EXPECT_EQ(plays[1].bytes, QByteArray(500, 'a'));
    ASSERT_TRUE(answer(dialog, 0));
}

} // namespace
} // namespace tazu::test
