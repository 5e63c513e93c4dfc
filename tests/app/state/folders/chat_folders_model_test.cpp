// Pins and chat folders saved in the sealed "chats" document, against the
// stand-in server.

#include "app/state/chat_folders_model.h"

#include "blob_world.h"

#include "protocol/api_error.h"
#include "protocol/chat_dto.h"
#include "support/run_sync.h"

#include <QDateTime>
#include <QSet>

#include <algorithm>

namespace tazu::test {
namespace {

const QString kChats = QStringLiteral("chats");
// The model's own text for giving up after repeated conflicts, different from the message the
// server sends with each 409.
const QString kConflict = QStringLiteral("Не удалось сохранить: папки постоянно меняет другое устройство");

ChatFolder folderNamed(const QString &id) {
    return ChatFolder(id, QStringLiteral("Папка ") + id);
}

QStringList idsOf(const QList<ChatFolder> &folders) {
    QStringList out;
    for (const ChatFolder &f : folders) {
        out.append(f.id());
    }
    return out;
}

// The error a failed task ended with.
template<typename T>
std::optional<ApiError> refusal(QCoro::Task<T> task) {
    // Only ApiError becomes a value. Any other exception leaves this helper and fails the test,
    // and an empty result means the task succeeded.
    try {
        runSync(std::move(task));
    } catch (const ApiError &error) {
        return error;
    }
    return std::nullopt;
}

using ChatFolders = BlobWorld;

TEST_F(ChatFolders, EleventhPinAndThirteenthFolderAreRefusedBeforeAnyRequest) {
    ClientSlot &a = slot();
    ChatFoldersModel &folders = account(a, QStringLiteral("alice")).folders();
    // Each new pin goes to the front, so pinning 1 to 10 in turn gives 10 down to 1 and fills the
    // list to its limit.
    for (qint64 id = 1; id <= 10; ++id) {
        runSync(folders.togglePin(id));
    }
    EXPECT_EQ(folders.pinned(), (QList<qint64>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1})) << "newest pin first";
    // Counted just before the refused call: an unchanged count afterwards shows that the limit is
    // checked before anything is saved. The folder limit below is checked the same way.
    const int pinPuts = puts(kChats);
    const std::optional<ApiError> pin = refusal(folders.togglePin(11));
    ASSERT_TRUE(pin);
    EXPECT_EQ(pin->status(), 400);
    EXPECT_EQ(pin->code(), QStringLiteral("bad_request"));
    EXPECT_EQ(pin->message(), QStringLiteral("Закрепить можно до 10 чатов — сначала открепите какой-нибудь"));
    EXPECT_EQ(puts(kChats), pinPuts);
    runSync(folders.togglePin(4));
    EXPECT_FALSE(folders.isPinned(4)) << "unpinning works at any count";
    EXPECT_EQ(folders.pinned().size(), 9);

    for (int n = 1; n <= 12; ++n) {
        runSync(folders.saveFolder(folderNamed(QString::number(n))));
    }
    const int folderPuts = puts(kChats);
    const std::optional<ApiError> thirteenth = refusal(folders.saveFolder(folderNamed(QStringLiteral("13"))));
    ASSERT_TRUE(thirteenth);
    EXPECT_EQ(thirteenth->status(), 400);
    EXPECT_EQ(thirteenth->code(), QStringLiteral("bad_request"));
    EXPECT_EQ(thirteenth->message(), QStringLiteral("Папок может быть до 12"));
    EXPECT_EQ(puts(kChats), folderPuts);

    // Folders were appended as "1" to "12", so "5" sits at index 4 and must stay there. The limit
    // applies to new ids only.
    const ChatFolder renamed = folderNamed(QStringLiteral("5")).copyWith(QStringLiteral("Пятая"));
    runSync(folders.saveFolder(renamed));
    ASSERT_EQ(folders.folders().size(), 12);
    EXPECT_EQ(folders.folders()[4], renamed) << "an existing id is replaced in place even at 12";

    // Signing in as another device waits for its lists to load, so they can be compared straight
    // away without calling load().
    ClientSlot &b = slot();
    ChatFoldersModel &other = account(b, QStringLiteral("alice"), true).folders();
    EXPECT_EQ(other.pinned(), folders.pinned()) << "the other device loads what was stored";
    EXPECT_EQ(other.folders(), folders.folders());
}

TEST_F(ChatFolders, FolderEditsAndOrder) {
    ClientSlot &a = slot();
    ChatFoldersModel &folders = account(a, QStringLiteral("alice")).folders();
    for (const char *id : {"a", "b", "c"}) {
        runSync(folders.saveFolder(folderNamed(QString::fromLatin1(id))));
    }
    // Positions outside the list are clamped: 99 puts the folder last and -1 puts it first.
    runSync(folders.moveFolder(QStringLiteral("a"), 99));
    EXPECT_EQ(idsOf(folders.folders()), (QStringList{"b", "c", "a"}));
    runSync(folders.moveFolder(QStringLiteral("a"), -1));
    EXPECT_EQ(idsOf(folders.folders()), (QStringList{"a", "b", "c"}));
    runSync(folders.moveFolder(QStringLiteral("c"), 1));
    EXPECT_EQ(idsOf(folders.folders()), (QStringList{"a", "c", "b"}));

    // Toggling 7 on, 8 on and 7 off again leaves only 8.
    runSync(folders.toggleInFolder(QStringLiteral("c"), 7));
    runSync(folders.toggleInFolder(QStringLiteral("c"), 8));
    runSync(folders.toggleInFolder(QStringLiteral("c"), 7));
    EXPECT_EQ(folders.folder(QStringLiteral("c"))->chats(), (QList<qint64>{8}));
    const int before = puts(kChats);
    runSync(folders.toggleInFolder(QStringLiteral("zz"), 7));
    EXPECT_EQ(puts(kChats), before + 1) << "an unknown folder still stores the document";

    runSync(folders.deleteFolder(QStringLiteral("a")));
    EXPECT_EQ(idsOf(folders.folders()), (QStringList{"c", "b"}));
    EXPECT_FALSE(folders.folder(QStringLiteral("a")));

    // Reads the document back from the server, which shows that the edits above were stored and
    // not merely applied in memory.
    runSync(folders.load());
    EXPECT_EQ(idsOf(folders.folders()), (QStringList{"c", "b"})) << "what the server holds";
    EXPECT_EQ(folders.folder(QStringLiteral("c"))->chats(), (QList<qint64>{8}));
}

TEST_F(ChatFolders, PinnedChatsComeFirstInPinOrder) {
    ClientSlot &a = slot();
    TazuClient &client = account(a, QStringLiteral("alice"));
    ChatFoldersModel &folders = client.folders();
    QList<ChatDto> chats;
    for (qint64 id : {1, 2, 3, 4, 5}) {
        ChatDto c;
        c.id = id;
        chats.append(c);
    }
    const auto order = [&] {
        QList<qint64> ids;
        for (const ChatDto &c : folders.ordered(chats)) {
            ids.append(c.id);
        }
        return ids;
    };
    EXPECT_EQ(order(), (QList<qint64>{1, 2, 3, 4, 5}));
    runSync(folders.togglePin(4));
    runSync(folders.togglePin(99));
    runSync(folders.togglePin(2));
    // The pins are now 2, 99, 4, newest first. Chat 99 is not in the list and is passed over, and
    // the unpinned chats 1, 3, 5 follow in the order they came in. The pin itself is kept, as the
    // next check shows.
    EXPECT_EQ(order(), (QList<qint64>{2, 4, 1, 3, 5})) << "the pin of a chat not in the list is skipped";
    EXPECT_TRUE(folders.isPinned(99));

    // Written past the model, so it shows only after load(). The pins 5, 5, 1 give 5 and 1 once
    // each, then 2, 3, 4.
    store(client, kChats, Json{{"pinned", Json::array({5, 5, 1})}});
    runSync(folders.load());
    EXPECT_EQ(order(), (QList<qint64>{5, 1, 2, 3, 4})) << "a pin stored twice shows its chat once";
}

// Each device's change is re-applied on what the other stored, so both end
// with every change.
TEST_F(ChatFolders, TwoDevicesRacingConverge) {
    ClientSlot &a = slot();
    ClientSlot &b = slot();
    TazuClient &first = account(a, QStringLiteral("alice"));
    TazuClient &second = account(b, QStringLiteral("alice"), true);
    // Both sockets must be up before the race, because a device hears of the other's saves through
    // its socket and could otherwise miss one.
    ASSERT_TRUE(spinUntil([&] {
        return first.connection() == RealtimeState::online && second.connection() == RealtimeState::online;
    }));
    ChatFoldersModel &one = first.folders();
    ChatFoldersModel &two = second.folders();

    int finished = 0;
    std::vector<QString> failures;
    // Nobody awaits the outer task, so an error is recorded here instead of being lost. The
    // counter goes up on failure too, otherwise the wait for four finished changes would only time
    // out. The inner task is taken by value and so lives in this coroutine's frame while it is
    // awaited.
    const auto run = [](QCoro::Task<void> task, int &done, std::vector<QString> &errors) -> QCoro::Task<void> {
        try {
            co_await std::move(task);
        } catch (const TazuError &e) {
            errors.push_back(e.message());
        }
        ++done;
    };
    // Every change starts from the same stored version.
    run(one.togglePin(1), finished, failures);
    run(two.togglePin(2), finished, failures);
    run(one.saveFolder(folderNamed(QStringLiteral("x"))), finished, failures);
    run(two.saveFolder(folderNamed(QStringLiteral("y"))), finished, failures);
    ASSERT_TRUE(spinUntil([&] { return finished == 4; }));
    // The streamed part is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(failures.empty()) << failures.front().toStdString();

    // Compares as sets, because the order depends on which device's save the server took first.
    // That the two devices agree on one order is checked separately in the wait below.
    const auto complete = [](const ChatFoldersModel &m) {
        const QStringList folderIds = idsOf(m.folders());
        return QSet<qint64>(m.pinned().begin(), m.pinned().end()) == QSet<qint64>{1, 2} &&
               QSet<QString>(folderIds.begin(), folderIds.end()) == QSet<QString>{"x", "y"};
    };
    // The device that stored first learns of the later saves through its socket.
    ASSERT_TRUE(spinUntil([&] {
        return complete(one) && complete(two) && one.pinned() == two.pinned() && one.folders() == two.folders();
    })) << one.pinned().size() << " " << two.pinned().size();
    // Four changes without a conflict would take exactly four PUT requests, so anything beyond
    // that is a repeated save.
    EXPECT_GT(puts(kChats), 4) << "at least one save met a conflict";
}

TEST_F(ChatFolders, FiveConflictsGiveUpWithoutASixthSave) {
    ClientSlot &a = slot();
    TazuClient &client = account(a, QStringLiteral("alice"));
    ChatFoldersModel &folders = client.folders();
    runSync(folders.togglePin(1));
    const int before = puts(kChats);
    const int notified = folderChanges(client);
    // Six refusals are armed although five attempts are expected, so a sixth save would be refused
    // as well and show up in the count instead of quietly succeeding.
    control(QStringLiteral("/control/fail"), Json{{"method", "PUT"},
                                                   {"path", "/api/me/blobs/chats"},
                                                   {"count", 6},
                                                   {"status", 409},
                                                   {"code", "conflict"},
                                                   {"message", "Версия устарела"}});
    const std::optional<ApiError> error = refusal(folders.togglePin(2));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->status(), 409);
    EXPECT_EQ(error->code(), QStringLiteral("conflict"));
    EXPECT_EQ(error->message(), kConflict);
    EXPECT_EQ(puts(kChats), before + 5);
    // Chat 2 was never stored, so it must not stay pinned locally after the save gave up.
    EXPECT_EQ(folders.pinned(), (QList<qint64>{1})) << "the server's lists after the refetches";
    EXPECT_EQ(folderChanges(client), notified) << "refetches during a save stay quiet";
}

TEST_F(ChatFolders, OtherFailuresLeaveTheListsAsTheyWere) {
    ClientSlot &a = slot();
    ChatFoldersModel &folders = account(a, QStringLiteral("alice")).folders();
    runSync(folders.saveFolder(folderNamed(QStringLiteral("a"))));
    // A 500 is not a conflict, so the save is not repeated: the single armed failure reaches the
    // caller. The folder stays listed because the deletion was not stored, and the second attempt
    // succeeds.
    control(QStringLiteral("/control/fail"), Json{{"method", "PUT"},
                                                   {"path", "/api/me/blobs/chats"},
                                                   {"count", 1},
                                                   {"status", 500},
                                                   {"code", "server_error"},
                                                   {"message", "Сбой"}});
    const std::optional<ApiError> error = refusal(folders.deleteFolder(QStringLiteral("a")));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->status(), 500);
    EXPECT_EQ(idsOf(folders.folders()), (QStringList{"a"}));
    runSync(folders.deleteFolder(QStringLiteral("a")));
    EXPECT_TRUE(folders.folders().isEmpty());
}

TEST_F(ChatFolders, StoredDocumentsAreReadLeniently) {
    ClientSlot &a = slot();
    TazuClient &client = account(a, QStringLiteral("alice"));
    ChatFoldersModel &folders = client.folders();
    // Another device may have stored more than the limits allow: a loaded
    // document is taken whole and cut only by the next save.
    Json pinned = Json::array({3, "x", 4.0, nullptr});
    Json many = Json::array();
    for (int n = 0; n < 14; ++n) {
        many.push_back(Json{{"id", std::to_string(n)}, {"name", " Имя "}});
        pinned.push_back(100 + n);
    }
    // Fifteen elements in all, but this number is not an object and is skipped, leaving 14
    // folders. Of the pins, "x" and null are skipped, so 3, 4 and 100 to 113 make 16. The unknown
    // keys of the document do no harm.
    many.push_back(5);
    store(client, kChats, Json{{"v", 7}, {"pinned", pinned}, {"folders", many}, {"later", true}});
    runSync(folders.load());
    ASSERT_EQ(folders.pinned().size(), 16);
    EXPECT_EQ(folders.pinned().mid(0, 3), (QList<qint64>{3, 4, 100}));
    ASSERT_EQ(folders.folders().size(), 14);
    EXPECT_EQ(folders.folders()[0].name(), QStringLiteral("Имя"));

    // Removing 3 leaves 15 pins, and the save cuts them to the first ten: 4 and 100 to 108. The
    // same save cuts the folders to the first twelve, so the last id is "11".
    runSync(folders.togglePin(3));
    EXPECT_EQ(folders.pinned().size(), 10);
    EXPECT_EQ(folders.pinned().mid(0, 2), (QList<qint64>{4, 100}));
    EXPECT_EQ(folders.folders().size(), 12);
    EXPECT_EQ(folders.folders().back().id(), QStringLiteral("11"));

    store(client, kChats, Json::array({1, 2}));
    runSync(folders.load());
    EXPECT_TRUE(folders.pinned().isEmpty()) << "a document that is not an object is an empty one";
    EXPECT_TRUE(folders.folders().isEmpty());
}

// Pins are taken before folders are read. A fault in the folders therefore keeps the new pins,
// while a fault in the pins stops the load before either list changes. Each case below is stored
// on the server and then loaded into a model that still has the folder "old".
TEST_F(ChatFolders, ABadFolderKeepsTheOldFoldersButTakesTheNewPins) {
    ClientSlot &a = slot();
    TazuClient &client = account(a, QStringLiteral("alice"));
    ChatFoldersModel &folders = client.folders();
    runSync(folders.saveFolder(folderNamed(QStringLiteral("old"))));
    // Capturing starts after the document has been stored, so the returned text comes from the
    // load. load() does not throw on a bad document: the error appears only as a printed line.
    const auto loadPrinting = [&] {
        const int notified = folderChanges(client);
        testing::internal::CaptureStderr();
        runSync(folders.load());
        EXPECT_EQ(folderChanges(client), notified + 1) << "a failed load still notifies";
        return testing::internal::GetCapturedStderr();
    };

    // The numeric id makes the folder unreadable, and one such folder is enough to reject the
    // whole new list.
    store(client, kChats, Json{{"pinned", Json::array({5, 6})}, {"folders", Json::array({Json{{"id", 1}}})}});
    std::string printed = loadPrinting();
    EXPECT_NE(printed.find("папки чатов: "), std::string::npos) << printed;
    EXPECT_EQ(folders.pinned(), (QList<qint64>{5, 6}));
    EXPECT_EQ(idsOf(folders.folders()), (QStringList{"old"}));

    // The empty folder array is valid, yet "old" stays, because the mistyped pins end the reading
    // first.
    store(client, kChats, Json{{"pinned", "5"}, {"folders", Json::array()}});
    printed = loadPrinting();
    EXPECT_NE(printed.find("папки чатов: "), std::string::npos) << printed;
    EXPECT_EQ(folders.pinned(), (QList<qint64>{5, 6})) << "nothing was read";
    EXPECT_EQ(idsOf(folders.folders()), (QStringList{"old"}));

    store(client, kChats, Json{{"pinned", Json::array({7})}, {"folders", "none"}});
    printed = loadPrinting();
    EXPECT_NE(printed.find("папки чатов: "), std::string::npos) << printed;
    EXPECT_EQ(folders.pinned(), (QList<qint64>{7}));
    EXPECT_EQ(idsOf(folders.folders()), (QStringList{"old"}));

    // The version of the failed load is the server's: the next save is not refused.
    runSync(folders.deleteFolder(QStringLiteral("old")));
    EXPECT_TRUE(folders.folders().isEmpty());
    EXPECT_EQ(folders.pinned(), (QList<qint64>{7}));
}

// clear() empties the lists in memory without a request to wait for. The second half checks new
// folder ids, which are times in microseconds written in base 36, each larger than the one before.
TEST_F(ChatFolders, ClearEmptiesAndNewFolderIdsAreBase36Time) {
    ClientSlot &a = slot();
    ChatFoldersModel &folders = account(a, QStringLiteral("alice")).folders();
    runSync(folders.togglePin(1));
    runSync(folders.saveFolder(folderNamed(QStringLiteral("a"))));
    folders.clear();
    EXPECT_TRUE(folders.pinned().isEmpty());
    EXPECT_TRUE(folders.folders().isEmpty());

    // The clock gives whole milliseconds, so it is scaled by 1000 to compare with the ids.
    const qint64 before = QDateTime::currentMSecsSinceEpoch() * 1000;
    QList<qint64> made;
    for (int n = 0; n < 50; ++n) {
        const QString id = ChatFoldersModel::newFolderId();
        // toLongLong() accepts capital letters in base 36 too, so lower case needs its own check.
        EXPECT_EQ(id, id.toLower());
        bool ok = false;
        made.append(id.toLongLong(&ok, 36));
        ASSERT_TRUE(ok) << id.toStdString();
    }
    // One millisecond is added because the clock drops the fraction: an id made late within the
    // current millisecond may exceed the bare value.
    const qint64 after = (QDateTime::currentMSecsSinceEpoch() + 1) * 1000;
    EXPECT_GE(made.front(), before);
    // Ids asked for within the same instant have to be pushed ahead of the clock to stay distinct.
    // The bound allows one step for each id made.
    EXPECT_LE(made.back(), after + made.size());
    // Sorting alone would accept equal neighbours, so the set size below rules out repeats.
    EXPECT_TRUE(std::is_sorted(made.begin(), made.end()));
    EXPECT_EQ(QSet<qint64>(made.begin(), made.end()).size(), made.size()) << "ids made at once still differ";
}

} // namespace
} // namespace tazu::test
