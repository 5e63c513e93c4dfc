// Owner commands typed on the conversation page against the stand-in
// server: A is the server's owner, B is not. The help, the storage figures,
// the period hint, the preview, the confirmation and the clean-up progress
// with its one-at-a-time polling.

#include "chat_page_world.h"

#include "app/net/api.h"
#include "app/net/net_test_support.h"
#include "app/state/server_command.h"
#include "app/ui/chat/composer/composer.h"
#include "app/ui/chat/owner/owner_commands.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/dialog.h"
#include "app/ui/kit/icon_button.h"
#include "app/ui/kit/text_label.h"
#include "protocol/api_error.h"
#include "support/run_sync.h"
#include "util/detached.h"

#include <QDateTime>
#include <QLabel>
#include <QTest>

namespace tazu::test {
namespace {

using namespace std::chrono_literals;

const QString kClearJobs = QStringLiteral("/api/admin/clear/");
const QString kPreview = QStringLiteral("/api/admin/clear/preview");
const QString kConfirm = QStringLiteral("/api/admin/clear/confirm");

class OwnerCommands : public ChatPageWorld {
protected:
    void SetUp() override {
        ChatPageWorld::SetUp();
        // The first account registered owns the server.
        alice = &ready(slot(), QStringLiteral("alice_owner"));
        // Has to stay after alice: with the two swapped, bob would own the server and the owner
        // tests would get refusals.
        bob = &ready(slot(), QStringLiteral("bob_guest"));
        chatId = direct(*alice, *bob);
    }

    // The open dialog of that name, once it shows.
    template<typename T = Dialog>
    static T *waitFor(Root &root, const QString &name) {
        // Looked up again on each round, because the command opens its dialog some time after it
        // is sent. A dialog that has finished but still exists does not count, so a second wait
        // under the same name gets the new one.
        T *found = nullptr;
        spinUntil([&] {
            found = root.app.findChild<T *>(name);
            return found && !found->isFinished();
        });
        // The wait may also end by running out of time with a finished dialog still in hand, so
        // the condition is tested once more and the caller gets null.
        return found && !found->isFinished() ? found : nullptr;
    }

    // Takes the first text label of the panel as the title; the clean-up test reads the second one
    // as the question. A panel without labels gives an empty string, which fails the comparison
    // instead of crashing.
    static QString titleOf(const Dialog &dialog) {
        const QList<TextLabel *> labels = dialog.panel()->findChildren<TextLabel *>();
        return labels.isEmpty() ? QString() : labels.first()->text();
    }

    // The title and the text of the answer shown, then closes it with "Закрыть".
    static std::pair<QString, QString> readInfo(Root &root) {
        // With no dialog the result is two empty strings, so the caller's comparisons fail and
        // name the missing texts.
        Dialog *dialog = waitFor(root, QStringLiteral("ownerInfo"));
        if (!dialog) {
            return {};
        }
        // Both texts are copied before the click, since the dialog goes away after it.
        const std::pair<QString, QString> shown{titleOf(*dialog),
                                                dialog->findChild<QLabel *>(QStringLiteral("ownerInfoText"))->text()};
        EXPECT_EQ(dialog->action(0)->text(), QStringLiteral("Закрыть"));
        QTest::mouseClick(dialog->action(0), Qt::LeftButton);
        // Waits for the object to be gone and not merely finished. Tests that look the dialog up
        // directly and expect null depend on this.
        spinUntil([&] { return root.app.findChild<Dialog *>(QStringLiteral("ownerInfo")) == nullptr; });
        return shown;
    }

    // Counts the requests with this method and path logged from the mark on. Take the mark just
    // before the action, or requests made while opening the page may be counted too.
    [[nodiscard]] int requests(qint64 since, const QString &method, const QString &path) {
        return count(log(since), method, path);
    }

    // The polls of clean-up jobs since `since`, in order.
    [[nodiscard]] QList<Json> polls(qint64 since) {
        QList<Json> found;
        for (const Json &entry : log(since)) {
            const QString path = QString::fromStdString(entry.value("path", std::string()));
            // The preview and confirm paths begin with the same prefix, so the GET condition is
            // what keeps their POSTs out. The job's id is not known here, hence the prefix match.
            // An entry without a method or path falls back to an empty string and is skipped.
            if (entry.value("method", std::string()) == "GET" && path.startsWith(kClearJobs)) {
                found.append(entry);
            }
        }
        return found;
    }

    // Chat media uploaded by A now; their ids.
    QStringList upload(int files) {
        QStringList ids;
        for (int i = 0; i < files; ++i) {
            // Lengths grow by one byte per file, so no two files of one call are equal even where
            // the letter repeats: file 0 is 512 times "a", file 26 is 538 times "a".
            const QByteArray bytes(512 + i, char('a' + i % 26));
            // Each upload is awaited before the next begins, so the ids come back in upload order.
            const J reply =
                runSync(alice->api().upload(bytes, Api::Query{{QStringLiteral("chatId"), QString::number(chatId)}}));
            ids.append(reply.str("id"));
        }
        return ids;
    }

    // The local date in the day.month.year form that the command accepts and the confirmation
    // question shows.
    static QString today() { return QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")); }

    // Starts "/clear" of today as the composer does, with a short poll timer.
    void clearToday(Root &root, ChatView &page, std::chrono::milliseconds poll) {
        // Both ends of the period are today, so it covers what the test has just uploaded.
        ClearProgressTimings timings;
        timings.poll = poll;
        // Detached, so that control returns to the test at once: the command goes on to a
        // confirmation which the test itself has to click.
        startDetached(runServerCommand(page, root.providers, QStringLiteral("/clear ") + today() + QLatin1Char('-') + today(),
                                       timings),
                      QStringLiteral("clear"));
    }

    // These point at clients that ready() hands out by reference; nothing here deletes them.
    TazuClient *alice = nullptr;
    TazuClient *bob = nullptr;
    qint64 chatId = 0;
};

TEST_F(OwnerCommands, HelpInCapitalsWithMoreWordsShowsTheListAndALongerWordIsAMessage) {
    Root &root = rootOf(*alice);
    ChatView &page = openChat(root, chatId);
    const qint64 since = nextSeq();
    typeAndSend(page, QStringLiteral("/HELP more"));
    const auto [title, text] = readInfo(root);
    EXPECT_EQ(title, QStringLiteral("Команды Tazu"));
    EXPECT_EQ(text, QStringLiteral("/help — этот список\n\n/memory — сколько места осталось на сервере\n\n"
                                   "/clear 01.10.2026-18.10.2026 — убрать серверные копии медиа за период, включая "
                                   "обе даты\n\nПамять и очистка доступны только владельцу сервера. Перед очисткой "
                                   "появится подтверждение. Сообщения, аватарки и копии файлов на устройствах "
                                   "останутся. Результаты команд собеседникам не отправляются."));
    const QString messages = QStringLiteral("/api/chats/%1/messages").arg(chatId);
    // Checked after the help was read, when the command has surely been handled, so a zero means
    // that it was not sent as a message.
    EXPECT_EQ(requests(since, QStringLiteral("POST"), messages), 0);

    typeAndSend(page, QStringLiteral("/helpme"));
    // Sending is asynchronous, so the count is awaited. It also shows that the command word must
    // match whole and not just as a prefix.
    EXPECT_TRUE(spinUntil([&] { return requests(since, QStringLiteral("POST"), messages) == 1; }));
    // Holds only because readInfo waited until the first help dialog was destroyed.
    EXPECT_EQ(root.app.findChild<Dialog *>(QStringLiteral("ownerInfo")), nullptr);
}

TEST_F(OwnerCommands, MemoryShowsTheFiguresToTheOwnerAndTheRefusalToOthers) {
    // Uploaded before the command is typed, since the answer is expected to count exactly these
    // three files.
    upload(3);
    Root &rootA = rootOf(*alice);
    ChatView &pageA = openChat(rootA, chatId);
    typeAndSend(pageA, QStringLiteral("/memory"));
    const auto [title, text] = readInfo(rootA);
    EXPECT_EQ(title, QStringLiteral("Память сервера"));
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Stops the test here, as the loop below indexes six lines.
    ASSERT_EQ(lines.size(), 6) << text.toStdString();
    // Only the file count is compared as a number; the sizes are checked by their labels, in this
    // order.
    const QStringList starts{QStringLiteral("Медиа на сервере: "), QStringLiteral("Файлов: 3"),
                             QStringLiteral("Лимит хранения медиа: "), QStringLiteral("Свободно на диске: "),
                             QStringLiteral("Резерв для работы сервера: "), QStringLiteral("Доступно для новых файлов: ")};
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(lines[i].startsWith(starts[i])) << lines[i].toStdString();
    }
    // The units Б, КБ, МБ and ГБ all end in this letter, so the check holds for a size of whatever
    // magnitude.
    EXPECT_TRUE(lines[5].endsWith(QStringLiteral("Б"))) << "sizes go through formatBytes";

    Root &rootB = rootOf(*bob);
    ChatView &pageB = openChat(rootB, chatId);
    typeAndSend(pageB, QStringLiteral("/memory"));
    // The refusal arrives in a dialog of the same name as a successful answer, so the same helper
    // reads it and only the title and text differ.
    const auto [refusedTitle, refusal] = readInfo(rootB);
    EXPECT_EQ(refusedTitle, QStringLiteral("Команда не выполнена"));
    EXPECT_EQ(refusal, QStringLiteral("Команда доступна только владельцу сервера"));
}

TEST_F(OwnerCommands, BadPeriodsShowTheHintAndGoodOnesAskForAPreview) {
    Root &root = rootOf(*alice);
    ChatView &page = openChat(root, chatId);
    const qint64 since = nextSeq();
    // In turn: no dates at all, a last day before the first, a day that February does not have,
    // and dates before 1970.
    for (const QString &bad : {QStringLiteral("/clear"), QStringLiteral("/clear 18.10.2026-01.10.2026"),
                               QStringLiteral("/clear 31.02.2026-01.03.2026"),
                               QStringLiteral("/clear 01.01.1969-02.01.1969")}) {
        typeAndSend(page, bad);
        const auto [title, text] = readInfo(root);
        EXPECT_EQ(title, QStringLiteral("Период очистки")) << bad.toStdString();
        EXPECT_EQ(text, QStringLiteral("Напиши, например:\n/clear 01.10.2026-18.10.2026\n\n"
                                       "Можно также использовать даты ГГГГ-ММ-ДД."));
    }
    // Four hints were shown and no preview was asked for, so bad periods are turned away before a
    // request is made.
    EXPECT_EQ(requests(since, QStringLiteral("POST"), kPreview), 0);

    // Nothing was uploaded: every period ends with its text and no confirmation.
    const QStringList good{QStringLiteral("/clear 2026-10-01 2026-10-18"),
                           QStringLiteral("/clear [01.10.2026..18.10.2026]"),
                           QStringLiteral("/clear 01.10.2026 — 18.10.2026"),
                           QStringLiteral("/clear 2026-10-01-18.10.2026")};
    // The forms differ in date order, brackets and separator. In the last one the third hyphen
    // divides the dates, while the first two belong to 2026-10-01.
    for (const QString &command : good) {
        typeAndSend(page, command);
        const auto [title, text] = readInfo(root);
        EXPECT_EQ(title, QStringLiteral("Очистка медиа")) << command.toStdString();
        EXPECT_EQ(text, QStringLiteral("В этом периоде нет серверных копий медиа."));
    }
    // Exactly one preview per accepted command, four in all; an empty preview must not lead on to
    // a confirm request.
    EXPECT_EQ(requests(since, QStringLiteral("POST"), kPreview), good.size());
    EXPECT_EQ(requests(since, QStringLiteral("POST"), kConfirm), 0);
}

TEST_F(OwnerCommands, AConfirmedClearPollsOneAtATimeUntilDoneAndTheFilesAreGone) {
    // The check on the gaps between polls needs at least two of them, so the job has to be still
    // running when the first poll is answered.
    const QStringList ids = upload(60);
    Root &root = rootOf(*alice);
    ChatView &page = openChat(root, chatId);
    const qint64 since = nextSeq();

    // "Отмена" asks nothing more of the server.
    clearToday(root, page, 100ms);
    Dialog *ask = waitFor(root, QStringLiteral("clearConfirm"));
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(titleOf(*ask), QStringLiteral("Удалить серверные копии?"));
    const QString question = ask->panel()->findChildren<TextLabel *>().at(1)->text();
    // Both days are today, joined by an en dash. The check stops before the size: the files have
    // 512 to 571 bytes, 32490 together, and how that is written is not tested here.
    EXPECT_TRUE(question.startsWith(QStringLiteral("Период: ") + today() + QChar(0x2013) + today() +
                                    QStringLiteral(", по времени этого устройства.\n\n60 файлов · ")))
        << question.toStdString();
    EXPECT_EQ(ask->action(0)->text(), QStringLiteral("Отмена"));
    EXPECT_EQ(ask->action(1)->text(), QStringLiteral("Удалить копии с сервера"));
    QTest::mouseClick(ask->action(0), Qt::LeftButton);
    // A request that must not come cannot be awaited, so the test gives it a fixed time, three
    // times the 100 ms poll timer.
    spinFor(300);
    EXPECT_EQ(requests(since, QStringLiteral("POST"), kConfirm), 0);
    EXPECT_EQ(root.app.findChild<ClearProgress *>(), nullptr);

    // Each poll waits for the answer before it and then for the timer.
    clearToday(root, page, 100ms);
    // The cancelled dialog has the same name, but waitFor passes over finished ones and returns
    // the new question.
    ask = waitFor(root, QStringLiteral("clearConfirm"));
    ASSERT_NE(ask, nullptr);
    QTest::mouseClick(ask->action(1), Qt::LeftButton);
    auto *progress = waitFor<ClearProgress>(root, QStringLiteral("clearProgress"));
    ASSERT_NE(progress, nullptr);
    ASSERT_TRUE(spinUntil([&] { return progress->titleText() == QStringLiteral("Очистка завершена"); }));
    ASSERT_TRUE(progress->status().has_value());
    EXPECT_EQ(progress->status()->removed, 60);
    EXPECT_EQ(progress->status()->total, 60);
    EXPECT_EQ(progress->status()->failed, 0);
    EXPECT_EQ(progress->closeButton().text(), QStringLiteral("Закрыть"));
    // Asks whether the button would show inside its dialog, whatever the state of the windows
    // around it.
    EXPECT_FALSE(progress->checkButton().isVisibleTo(progress));
    EXPECT_FALSE(progress->pollPending());
    const QList<Json> seen = polls(since);
    // With fewer than two polls the loop below would compare nothing and pass.
    ASSERT_GE(seen.size(), 2);
    for (qsizetype i = 1; i < seen.size(); ++i) {
        const qint64 previousEnd = seen[i - 1].at("at").get<qint64>();
        // An entry holds the time its request ended and how long it took, so the start is the
        // difference. With one poll ending at 1000 and the next at 1130 after 20 ms, the start is
        // 1110 and the gap 110. A timer running from the previous start, or overlapping polls,
        // would give smaller gaps. The limit of 90 leaves 10 ms of slack under the 100 ms timer.
        const qint64 start = seen[i].at("at").get<qint64>() - seen[i].at("ms").get<qint64>();
        EXPECT_GE(start - previousEnd, 90) << "poll " << i << " starts a timer after the answer before it";
    }
    // A tap outside leaves it open; "Закрыть" closes it.
    QTest::mouseClick(progress, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(progress->isFinished());
    QTest::mouseClick(&progress->closeButton(), Qt::LeftButton);
    EXPECT_TRUE(progress->isFinished());

    // Three of the sixty stand for the rest; the job's own figures above cover the total.
    for (const QString &id : ids.mid(0, 3)) {
        const std::optional<ApiError> gone =
            failureOf<ApiError>(alice->api().download(QStringLiteral("/api/media/") + id));
        ASSERT_TRUE(gone.has_value());
        // HTTP 410 means gone for good, which differs from the 404 of an id that was never known.
        EXPECT_EQ(gone->status(), 410) << id.toStdString();
    }
}

TEST_F(OwnerCommands, AFailedPollOffersCheckAndHideStopsPolling) {
    // The job takes no step until the end, so every poll finds it running.
    control(QStringLiteral("/control/clear/hold"), Json{{"held", true}});
    upload(3);
    Root &root = rootOf(*alice);
    ChatView &page = openChat(root, chatId);
    // The delay and the failure are both set before the command starts, so that they already apply
    // to the job's first poll. The star stands for the job's id, which is not known yet.
    delayGets(kClearJobs + QStringLiteral("*"), 250);
    failNextGet(kClearJobs + QStringLiteral("*"));
    clearToday(root, page, 50ms);
    Dialog *ask = waitFor(root, QStringLiteral("clearConfirm"));
    ASSERT_NE(ask, nullptr);
    QTest::mouseClick(ask->action(1), Qt::LeftButton);
    auto *progress = waitFor<ClearProgress>(root, QStringLiteral("clearProgress"));
    ASSERT_NE(progress, nullptr);
    ASSERT_TRUE(spinUntil([&] { return progress->error().has_value(); }));
    EXPECT_EQ(*progress->error(),
              QStringLiteral("Нет связи с сервером. Очистка могла продолжиться; проверь состояние."));
    EXPECT_TRUE(progress->checkButton().isVisibleTo(progress));
    EXPECT_EQ(progress->closeButton().text(), QStringLiteral("Скрыть"));
    EXPECT_FALSE(progress->pollPending()) << "no poll follows a failure by itself";

    // The failure was set for one request, so this poll gets through, after the 250 ms delay.
    QTest::mouseClick(&progress->checkButton(), Qt::LeftButton);
    // The status stays empty until a poll has been answered, so its presence shows that the check
    // worked.
    ASSERT_TRUE(spinUntil([&] { return progress->status().has_value(); }));
    EXPECT_FALSE(progress->error().has_value());
    EXPECT_FALSE(progress->checkButton().isVisibleTo(progress));
    // The held job cannot be done. Were it done, polling would have ended by itself and the rest
    // of the test would prove nothing about closing.
    ASSERT_FALSE(progress->status()->done);
    EXPECT_EQ(progress->closeButton().text(), QStringLiteral("Скрыть"));
    QTest::mouseClick(&progress->closeButton(), Qt::LeftButton);
    // A poll already asked for may still be answered; none follows it.
    spinFor(400);
    // The mark comes 400 ms after closing, longer than the 50 ms timer and the 250 ms delay
    // together, so a poll already under way falls before it.
    const qint64 since = nextSeq();
    // Long enough for two more rounds of timer and delay, 300 ms each, had the polling gone on.
    spinFor(600);
    EXPECT_TRUE(polls(since).isEmpty()) << "closing stops the polling";
}

// Outside input read by the owner commands: the disk figure may be missing,
// every other number must be one.
TEST(OwnerCommandTexts, MemoryFiguresAreStrictButForTheDiskFigure) {
    // The placeholder takes the whole diskFree member, so each case below can give it a value of
    // another kind.
    const QString base = QStringLiteral(R"({"used": 1536, "files": 2, "limit": 1073741824, %1, "reserve": 512,)"
                                        R"( "available": 209715200})");
    EXPECT_TRUE(serverMemoryText(J::decode(base.arg(QStringLiteral(R"("diskFree": null)"))))
                    .contains(QStringLiteral("Свободно на диске: не удалось определить")));
    EXPECT_TRUE(serverMemoryText(J::decode(base.arg(QStringLiteral(R"("diskFree": "много")"))))
                    .contains(QStringLiteral("Свободно на диске: не удалось определить")));
    // A valid JSON number, but far beyond what 64 bits can hold, so it is treated like a missing
    // figure.
    EXPECT_TRUE(serverMemoryText(J::decode(base.arg(QStringLiteral(R"("diskFree": 1e30)"))))
                    .contains(QStringLiteral("Свободно на диске: не удалось определить")));
    // Units are powers of 1024: 1536 bytes are 1.5 КБ, 1073741824 are 1.00 ГБ and 209715200 are
    // 200.0 МБ.
    EXPECT_EQ(serverMemoryText(J::decode(base.arg(QStringLiteral(R"("diskFree": 10240)")))),
              QStringLiteral("Медиа на сервере: 1.5 КБ\nФайлов: 2\nЛимит хранения медиа: 1.00 ГБ\n"
                             "Свободно на диске: 10 КБ\nРезерв для работы сервера: 512 Б\n"
                             "Доступно для новых файлов: 200.0 МБ"));
    // In turn: a number given as text, a missing member, and two file counts too large for 64
    // bits, one with an exponent and one written out in digits.
    for (const QString &bad : {QStringLiteral(R"({"used": "1", "files": 2, "limit": 3, "reserve": 4, "available": 5})"),
                               QStringLiteral(R"({"used": 1, "files": 2, "limit": 3, "reserve": 4})"),
                               QStringLiteral(R"({"used": 1, "files": 1e30, "limit": 3, "reserve": 4, "available": 5})"),
                               QStringLiteral(R"({"used": 1, "files": 99999999999999999999, "limit": 3, "reserve": 4,)"
                                              R"( "available": 5})")}) {
        // Decoding and reading both happen inside the check, so either of them may be the one that
        // throws.
        EXPECT_THROW((void)serverMemoryText(J::decode(bad)), FormatError) << bad.toStdString();
    }
}

// A one-day period on the day the clocks go forward is 23 hours long, and
// the question names that day as both its first and its last.
TEST(OwnerCommandTexts, APeriodAcrossADaylightSavingChangeNamesItsDaysInLocalTime) {
    const QByteArray saved = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    // Makes the C library read the changed variable; without it the old zone could stay in use.
    tzset();
    // The two ends are written in different forms on purpose, and both name the same day.
    const std::optional<ClearPeriod> period = clearPeriod(QStringLiteral("/clear 29.03.2026-2026-03-29"));
    ASSERT_TRUE(period.has_value());
    // The period runs from midnight at UTC+1 to the next midnight at UTC+2, that is from 23:00 UTC
    // on the 28th to 22:00 UTC on the 29th. So the end is the first moment of the following day.
    EXPECT_EQ(period->until.toMSecsSinceEpoch() - period->from.toMSecsSinceEpoch(), 23 * 3600 * 1000);
    // Three files, 2048 bytes, one of them without a confirmed copy. Though the period ends at
    // midnight of the 30th, the text must name the 29th as its last day.
    const QString text = clearConfirmText(*period, 3, 2048, 1);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Период: 29.03.2026") + QChar(0x2013) +
                                QStringLiteral("29.03.2026, по времени этого устройства.\n\n3 файлов · 2.0 КБ\n\nУ 1 "
                                               "файлов нет подтверждённой копии на устройствах.")))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("\n\nСообщения, аватарки и файлы на устройствах сохранятся.")));
    // Puts the earlier zone back for the tests that run later in this process.
    qputenv("TZ", saved);
    tzset();
}

} // namespace
} // namespace tazu::test
