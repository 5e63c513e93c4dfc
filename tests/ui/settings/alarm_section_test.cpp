/*
 * Drives the alarm rules page as a user does, with alice signed in and bob as the person she can
 * choose: opening the add dialog, typing a keyword, picking a sound file, deleting rows. The
 * results are checked in the rules saved in her preferences, the stored sound files and the tones
 * played. start() must run first, since it creates the clients and the section that the other
 * helpers use. Rows and stored files can change some time after a click, so the tests wait for
 * them.
 */
#include "settings_world.h"

#include "app/look/wallpaper_store.h"
#include "app/notify/alarm.h"
#include "app/prefs.h"
#include "app/ui/kit/icon_button.h"
#include "app/ui/kit/list_row.h"
#include "app/ui/kit/radio_row.h"
#include "app/ui/kit/text_field.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/settings/alarm_section.h"

#include <QLineEdit>

namespace tazu::test {
namespace {

class AlarmSectionTest : public SettingsWorld {
protected:
    // Alice's section; with `bob` a direct chat with him.
    void start(bool bob = true) {
        alice = &ready(slot(), QStringLiteral("alice"));
        if (bob) {
            // The parameter hides the member of the same name, hence this->bob. After start(false)
            // the member stays null and there is no direct chat, so such a test must not use bob.
            this->bob = &ready(slot(), QStringLiteral("bobby"));
            (void)direct(*this->bob, *alice);
        }
        section = new AlarmSection(providersOf(*alice), new TextLabel(QStringLiteral("Сирена по слову"), 14),
                                   hooks());
        column->addWidget(section);
    }
    [[nodiscard]] Prefs &prefs() const { return alice->prefs(); }
    [[nodiscard]] QList<AlarmRule> rules() const { return decodeAlarmRules(prefs().alarmRules()); }
    [[nodiscard]] QStringList rowTitles() const {
        QStringList titles;
        for (ListRow *row : section->ruleRows()) {
            titles.append(row->text());
        }
        return titles;
    }
    void setRules(const QList<AlarmRule> &list) {
        // Goes straight to the preferences, past the dialog and its checks, which is how the tests
        // get twenty rules, a shared file or a rule for a foreign server. changed() is emitted by
        // hand to tell the section about it.
        prefs().setAlarmRules(encodeAlarmRules(list));
        emit alice->changed();
        QCoreApplication::processEvents();
    }
    AlarmRule ruleFor(qint64 userId, const QString &keyword, std::optional<QString> sound = std::nullopt) const {
        return {.server = alice->server(), .userId = userId, .keyword = keyword, .sound = std::move(sound)};
    }
    static AlarmRule elsewhere(const QString &server, qint64 userId, const QString &keyword) {
        return {.server = server, .userId = userId, .keyword = keyword, .sound = std::nullopt};
    }
    Dialog *openAdd() {
        section->addRow().click();
        return shownDialog();
    }
    static void type(Dialog *dialog, const QString &text) {
        // insert() adds at the cursor and keeps what is there, so typing twice in one dialog joins
        // the texts.
        dialog->findChild<TextField *>(QStringLiteral("keyword"))->input()->insert(text);
    }
    bool pick(Dialog *dialog, const QString &path) {
        // The path must be queued before the click that asks for a file. The pick is over when the
        // queue is empty and the row shows the file's name; the name alone could already be there
        // from an earlier pick of the same file.
        picks.append(path);
        dialog->findChild<ListRow *>(QStringLiteral("ownFile"))->click();
        const auto *sound = dialog->findChild<ListRow *>(QStringLiteral("sound"));
        const bool picked =
            spinUntil([&] { return picks.isEmpty() && sound->subtitle() == QFileInfo(path).fileName(); }, 5000);
        EXPECT_TRUE(picked) << sound->subtitle().toStdString() << " / " << snackText().toStdString();
        return picked;
    }
    // Deletes the rule row at `index` and waits for the rows to be rebuilt.
    void deleteRow(int index) {
        // The count is taken before the click, because the rows are rebuilt afterwards; row
        // pointers held from before must not be used again.
        const qsizetype before = section->ruleRows().size();
        section->ruleRows()[index]->findChild<IconButton *>(QStringLiteral("delete"))->click();
        ASSERT_TRUE(spinUntil([&] { return section->ruleRows().size() == before - 1; }));
    }

    TazuClient *alice = nullptr;
    TazuClient *bob = nullptr;
    AlarmSection *section = nullptr;
};

TEST_F(AlarmSectionTest, TheOnlyPersonIsChosenAndDoneWaitsForAKeyword) {
    start();
    const qint64 bobId = idOf(*bob);
    Dialog *dialog = openAdd();
    ASSERT_TRUE(dialog);
    auto *person = dialog->findChild<RadioRow *>(QStringLiteral("person-%1").arg(bobId));
    ASSERT_TRUE(person);
    EXPECT_TRUE(person->isChecked());
    EXPECT_EQ(person->subtitle(), QStringLiteral("@bobby"));
    // The row goes with its dialog once that is answered.
    const QString personName = person->text();
    EXPECT_FALSE(dialog->action(1)->isEnabled());
    type(dialog, QStringLiteral("   "));
    EXPECT_FALSE(dialog->action(1)->isEnabled()) << "blanks are no keyword";
    // The field now holds three blanks, the word and one more blank, as this is added to the text
    // above. The rule saved below has the bare word, so both ends are trimmed.
    type(dialog, QStringLiteral("пожар "));
    EXPECT_TRUE(dialog->action(1)->isEnabled());
    ASSERT_TRUE(answer(dialog, 1));
    ASSERT_EQ(rules(), (QList<AlarmRule>{ruleFor(bobId, QStringLiteral("пожар"))}));
    ASSERT_TRUE(spinUntil([&] { return section->ruleRows().size() == 1; }));
    EXPECT_EQ(section->ruleRows()[0]->text(), personName + QStringLiteral(" — пожар"));
    EXPECT_EQ(section->ruleRows()[0]->subtitle(), QStringLiteral("Сирена"));
    EXPECT_EQ(plays.size(), 0) << "nothing was previewed";
}

TEST_F(AlarmSectionTest, TheTwentyFirstRuleIsRefused) {
    start();
    QList<AlarmRule> list;
    for (int i = 0; i < 20; ++i) {
        list.append(ruleFor(idOf(*bob), QStringLiteral("слово%1").arg(i)));
    }
    // Twenty rules, слово0 to слово19, already fill the limit, so the refusal comes at the click
    // on the add row and no dialog opens.
    setRules(list);
    section->addRow().click();
    ASSERT_TRUE(spinUntil([&] { return snackText() == QStringLiteral("Не больше 20 правил"); }));
    EXPECT_FALSE(window->findChild<Dialog *>());
}

TEST_F(AlarmSectionTest, TwoPicksKeepTheSecondAndACancelKeepsNone) {
    start();
    const QString first = soundFile(QStringLiteral("раз.ogg"), 300);
    // The files differ in length, 300 and 400 bytes, so the content of the one stored file tells
    // which pick was kept.
    const QString second = soundFile(QStringLiteral("два.wav"), 400);
    Dialog *dialog = openAdd();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(pick(dialog, first));
    ASSERT_TRUE(pick(dialog, second));
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Сирена по слову"), QStringLiteral("Сирена по слову")}));
    ASSERT_EQ(storedFiles().size(), 1);
    EXPECT_EQ(runSync(WallpaperStore::load(storedFiles()[0])), QByteArray(400, 'a'));
    ASSERT_TRUE(spinUntil([&] { return plays.size() == 2; }));
    EXPECT_EQ(plays[1].volume, 1.0);
    EXPECT_EQ(plays[1].bytes, QByteArray(400, 'a'));
    // Action 0 cancels and action 1 confirms. A picked file is stored before the dialog is
    // answered, so cancelling has to delete it again.
    ASSERT_TRUE(answer(dialog, 0));
    ASSERT_TRUE(spinUntil([] { return storedFiles().isEmpty(); }));
    EXPECT_TRUE(rules().isEmpty());

    // Back to the siren before saving: the file is not kept either.
    dialog = openAdd();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(pick(dialog, first));
    dialog->findChild<IconButton *>(QStringLiteral("backToSiren"))->click();
    // Two previews from the first dialog, one for this pick and one for the siren make four, so
    // the siren is plays[3].
    ASSERT_TRUE(spinUntil([&] { return plays.size() == 4; }));
    EXPECT_TRUE(plays[3].bytes == Sounds::builtIn(QStringLiteral("siren")));
    type(dialog, QStringLiteral("вода"));
    ASSERT_TRUE(answer(dialog, 1));
    ASSERT_TRUE(spinUntil([] { return storedFiles().isEmpty(); }));
    ASSERT_EQ(rules().size(), 1);
    EXPECT_FALSE(rules()[0].sound);
}

TEST_F(AlarmSectionTest, ASharedFileGoesWithTheLastRuleThatUsesIt) {
    start();
    Dialog *dialog = openAdd();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(pick(dialog, soundFile(QStringLiteral("гудок.mp3"), 300)));
    type(dialog, QStringLiteral("пожар"));
    ASSERT_TRUE(answer(dialog, 1));
    ASSERT_EQ(rules().size(), 1);
    const std::optional<QString> sound = rules()[0].sound;
    ASSERT_TRUE(sound);
    ASSERT_EQ(storedFiles().size(), 1);
    ASSERT_TRUE(spinUntil([&] { return section->ruleRows().size() == 1; }));
    EXPECT_EQ(section->ruleRows()[0]->subtitle(), QStringLiteral("Свой: гудок.mp3"));
    // Both rules now name the same stored sound, so the file must outlive the first deletion and
    // go with the second.
    setRules({rules()[0], ruleFor(idOf(*bob), QStringLiteral("вода"), sound)});

    deleteRow(0);
    EXPECT_EQ(rules(), (QList<AlarmRule>{ruleFor(idOf(*bob), QStringLiteral("вода"), sound)}));
    spinFor(100);
    EXPECT_EQ(storedFiles().size(), 1) << "the other rule still sounds it";
    deleteRow(0);
    EXPECT_TRUE(rules().isEmpty());
    ASSERT_TRUE(spinUntil([] { return storedFiles().isEmpty(); }));
}

TEST_F(AlarmSectionTest, WhoIsAPersonAnIdOrAnotherServer) {
    start();
    const qint64 bobId = idOf(*bob);
    const QString bobName = bob->me()->user.displayName;
    // The rules cover the ways to a row's title. A trailing slash still means alice's own server,
    // where 99999 matches nobody she has a name for, so the id is shown. On chat.example.org the
    // user id equals bob's but the person is not him, so the host takes the place of a name. An
    // address without a usable host becomes "Другой сервер", and markup in a keyword is shown as
    // typed.
    const QList<AlarmRule> list = {
        ruleFor(bobId, QStringLiteral("а")),
        elsewhere(alice->server() + QStringLiteral("/"), 99999, QStringLiteral("б")),
        elsewhere(QStringLiteral("https://chat.example.org"), bobId, QStringLiteral("в")),
        elsewhere(QStringLiteral("не адрес"), bobId, QStringLiteral("г")),
        elsewhere(QStringLiteral("https://<b>x</b>"), bobId, QStringLiteral("<i>д</i>")),
    };
    setRules(list);
    ASSERT_TRUE(spinUntil([&] { return section->ruleRows().size() == list.size(); }));
    EXPECT_EQ(rowTitles(), (QStringList{bobName + QStringLiteral(" — а"), QStringLiteral("Человек 99999 — б"),
                                        QStringLiteral("chat.example.org — в"), QStringLiteral("Другой сервер — г"),
                                        QStringLiteral("Другой сервер — <i>д</i>")}));
}

TEST_F(AlarmSectionTest, WithoutDirectChatsThereIsNobodyToChoose) {
    start(false);
    EXPECT_FALSE(section->addRow().isEnabled());
    ASSERT_TRUE(section->nobodyNote());
    EXPECT_EQ(section->nobodyNote()->text(), QStringLiteral("Нет личных переписок — некого выбрать."));
    section->addRow().click();
    spinFor(100);
    EXPECT_FALSE(window->findChild<Dialog *>());
}

TEST_F(AlarmSectionTest, ASavedRuleSoundsThroughTheNotifier) {
    start();
    const qint64 chat = alice->chats().chats().constFirst().id;
    runSync(services.back()->notifier.start());
    Dialog *dialog = openAdd();
    ASSERT_TRUE(dialog);
    // Saved with a capital and met in lower case inside a longer sentence: the match ignores case
    // and need not cover the whole message.
    type(dialog, QStringLiteral("Пожар"));
    ASSERT_TRUE(answer(dialog, 1));
    (void)post(*bob, chat, QStringLiteral("у нас пожар!"));
    // The notifier's tones are kept apart from the dialog's previews in plays. Any entry will do,
    // since the siren need not be the first tone.
    const auto siren = [&] {
        return std::any_of(notifierPlays.begin(), notifierPlays.end(), [](const TonePlay &p) {
            return p.bytes == Sounds::builtIn(QStringLiteral("siren")) && p.volume == 1.0;
        });
    };
    EXPECT_TRUE(spinUntil(siren));
}

} // namespace
} // namespace tazu::test
