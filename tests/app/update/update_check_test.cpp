// The update check against the stand-in server on 127.0.0.1, with manifests
// signed at test time by the test release key.

#include "app/net/test_https_server.h"
#include "app/prefs.h"
#include "app/support/test_releases.h"
#include "app/update/update_folder.h"
#include "app/update/update_model.h"
#include "support/run_sync.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

namespace tazu::test {
namespace {

using namespace std::chrono_literals;

const QString kNoList = QStringLiteral("На сервере пока нет списка версий");
// Also the answer to a signature of the wrong length, not just to one that does not match.
const QString kWrongKey = QStringLiteral("Список версий на сервере подписан не ключом Tazu — такое обновление не ставим");

// Checks for updates with a client that is not signed in unless a test registers one. Its slot is
// made once and reused, so a later client() finds the settings an earlier one saved.
class UpdateModelLive : public ClientWorld {
protected:
    // A signed-out client on the stand-in, with `timings` for its update check.
    TazuClient &client(const ClientTimings &timings = fastTimings()) {
        // A second call opens the same slot, which destroys the first client: an UpdateModel taken
        // from it must not be used after that.
        ClientSlot &s = _slot ? *_slot : slot();
        _slot = &s;
        TazuClient &made = open(s, false, timings);
        runSync(made.rememberServer(url()));
        return made;
    }
    // Runs a check that is not silent and gives its error, empty on success.
    static QString checked(UpdateModel &updates, bool silent = false) {
        runSync(updates.check(silent));
        return updates.error();
    }

    ClientSlot *_slot = nullptr;
};

TEST_F(UpdateModelLive, ANewerLinuxEntryIsAvailableWithTheEntrysVersion) {
    // The top level says 0.41.0 but the linux entry says 0.40.2, and the entry decides what is
    // offered.
    publishSigned(http(), "0.41.0", "0.40.2");
    UpdateModel &updates = client().updates();
    EXPECT_EQ(checked(updates), QString());
    EXPECT_EQ(updates.stage(), UpdateStage::available);
    EXPECT_TRUE(updates.hasUpdate());
    EXPECT_TRUE(updates.showBanner());
    EXPECT_EQ(updates.release()->version, QStringLiteral("0.40.2"));
    EXPECT_EQ(updates.manifest()->version, QStringLiteral("0.41.0"));
    EXPECT_EQ(count(log(), QStringLiteral("GET"), QStringLiteral("/releases/version.json.sig")), 1);
}

TEST_F(UpdateModelLive, ANewerTopLevelVersionWithoutOurEntryIsUpToDate) {
    // Only a windows entry: 0.41.0 at the top is no update for a platform the manifest does not
    // list.
    const QByteArray manifest = manifestBytes(Json{{"version", "0.41.0"}, {"windows", releaseEntry("0.41.0")}});
    publishRelease(http(), manifest, signatureText(manifest));
    UpdateModel &updates = client().updates();
    EXPECT_EQ(checked(updates), QString());
    EXPECT_EQ(updates.stage(), UpdateStage::upToDate);
    EXPECT_FALSE(updates.hasUpdate());
    EXPECT_FALSE(updates.release());
}

TEST_F(UpdateModelLive, ATrailingLineBreakVerifiesAndOneFlippedByteDoesNot) {
    const QByteArray manifest = manifestBytes(Json{{"version", "0.40.0"}, {"linux", releaseEntry("0.40.0")}});
    publishRelease(http(), manifest, signatureText(manifest) + "\r\n");
    UpdateModel &updates = client().updates();
    EXPECT_EQ(checked(updates), QString());
    EXPECT_EQ(updates.stage(), UpdateStage::available);

    QByteArray flipped = manifest;
    // Turns the first 0.40.0 into 1.40.0. That is still valid JSON and a higher version, so only
    // the signature can refuse it.
    flipped[flipped.indexOf("0.40.0")] = '1';
    publishRelease(http(), flipped, signatureText(manifest));
    EXPECT_EQ(checked(updates), kWrongKey);
    EXPECT_EQ(updates.stage(), UpdateStage::failed);
    // The earlier manifest stays, and so does its update.
    EXPECT_EQ(updates.manifest()->version, QStringLiteral("0.40.0"));
    EXPECT_TRUE(updates.hasUpdate());
}

TEST_F(UpdateModelLive, MissingAndRefusedFilesGiveTheirTexts) {
    publishSigned(http());
    UpdateModel &updates = client().updates();
    ASSERT_EQ(http().control(QStringLiteral("DELETE"), QStringLiteral("/control/releases")).status, 200);
    EXPECT_EQ(checked(updates), kNoList);
    EXPECT_EQ(updates.stage(), UpdateStage::failed);

    publishSigned(http());
    // Fails one request, and only for the signature file. The text below names the status 503 and
    // not the server's message, and the check after that passes with nothing published again.
    control(QStringLiteral("/control/fail"), Json{{"method", "GET"},
                                                  {"path", "/releases/version.json.sig"},
                                                  {"count", 1},
                                                  {"status", 503},
                                                  {"code", "server_error"},
                                                  {"message", "занят"}});
    EXPECT_EQ(checked(updates), QStringLiteral("Сервер не отдал список версий (503)"));
    EXPECT_EQ(checked(updates), QString());
    EXPECT_EQ(updates.stage(), UpdateStage::available);
}

// A silent check that fails leaves stage, error and banner as the last good check set them; its
// one trace is the line on stderr.
TEST_F(UpdateModelLive, ASilentFailureKeepsAFoundUpdateAndPrintsOneLine) {
    publishSigned(http());
    UpdateModel &updates = client().updates();
    EXPECT_EQ(checked(updates), QString());
    ASSERT_EQ(http().control(QStringLiteral("DELETE"), QStringLiteral("/control/releases")).status, 200);

    // Captured around the silent check alone, since the text is compared whole and another line
    // would break it.
    testing::internal::CaptureStderr();
    runSync(updates.check(true));
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "проверка обновления: На сервере пока нет списка версий\n");
    EXPECT_EQ(updates.stage(), UpdateStage::available);
    EXPECT_EQ(updates.error(), QString());
    EXPECT_TRUE(updates.showBanner());
}

TEST_F(UpdateModelLive, TheSameAnnouncementChecksOnceAndAnOlderOneNotAtAll) {
    ClientSlot &s = slot();
    TazuClient &alice = registered(s, QStringLiteral("alice"));
    // Releases are announced over sockets, so publishing before the client is online would not
    // reach it.
    ASSERT_TRUE(spinUntil([&] { return alice.connection() == RealtimeState::online; }));
    // The last entry's number, so only requests after this point are counted; an empty log starts
    // from 0.
    const qint64 since = log().empty() ? 0 : log().back().value("seq", qint64(0));
    UpdateModel &updates = alice.updates();

    publishSigned(http(), "0.40.0");
    publishSigned(http(), "0.40.0");
    ASSERT_TRUE(spinUntil([&] { return updates.stage() == UpdateStage::available; }));
    publishSigned(http(), "0.38.0", "0.38.0");
    // The older version still shows up in announced(), which proves that the announcement arrived
    // before the requests are counted.
    ASSERT_TRUE(spinUntil([&] { return updates.announced() == QStringLiteral("0.38.0"); }));
    // Leaves time for an unwanted check to reach the log; counting at once could miss it.
    spinFor(200);
    EXPECT_EQ(count(log(since), QStringLiteral("GET"), QStringLiteral("/releases/version.json")), 1);
    EXPECT_EQ(updates.stage(), UpdateStage::available);
}

TEST_F(UpdateModelLive, ASlowServerRunsIntoTheLimit) {
    publishSigned(http());
    ClientTimings timings = fastTimings();
    // A tenth of the 3000 ms delay below, so the limit ends the request. It is set before
    // client(), which hands the timings to the constructor.
    timings.update.request = 300ms;
    UpdateModel &updates = client(timings).updates();
    control(QStringLiteral("/control/delay"),
            Json{{"method", "GET"}, {"path", "/releases/version.json"}, {"ms", 3000}, {"count", 1}});
    EXPECT_EQ(checked(updates), QStringLiteral("Сервер не отвечает"));
    EXPECT_EQ(updates.stage(), UpdateStage::failed);
}

TEST_F(UpdateModelLive, ADismissalOutlivesTheModel) {
    publishSigned(http(), "0.40.0", "0.40.1");
    UpdateModel &first = client().updates();
    EXPECT_EQ(checked(first), QString());
    first.dismiss();
    EXPECT_FALSE(first.showBanner());
    EXPECT_TRUE(first.hasUpdate());

    // Opens the slot anew and so destroys the client behind `first`; the dismissal has to come
    // from the slot's stores.
    UpdateModel &second = client().updates();
    EXPECT_EQ(checked(second), QString());
    EXPECT_TRUE(second.hasUpdate());
    EXPECT_FALSE(second.showBanner());

    // Another version brings the banner back.
    publishSigned(http(), "0.40.0", "0.40.2");
    // The top level is 0.40.0 both times and only the entry went from 0.40.1 to 0.40.2, so a
    // dismissal goes by the entry's version.
    EXPECT_EQ(checked(second), QString());
    EXPECT_TRUE(second.showBanner());
}

// Each answer the server may give instead of a release: its text, and the
// earlier manifest stays.
TEST_F(UpdateModelLive, BadInputGivesItsTextAndKeepsTheEarlierManifest) {
    // Gives the model a good update, 0.40.1, that every refusal below must leave in place.
    publishSigned(http(), "0.40.0", "0.40.1");
    UpdateModel &updates = client().updates();
    ASSERT_EQ(checked(updates), QString());

    // The wrong JSON type gets the second prefix; the other refusals that name a cause get the
    // first.
    const QString unreadable = QStringLiteral("Список версий на сервере не читается: ");
    const QString failed = QStringLiteral("Не получилось: ");
    Json wrongType{{"linux", releaseEntry("1.0")}};
    wrongType["linux"]["version"] = 10;
    Json hugeSize{{"linux", releaseEntry("1.0")}};
    // Valid JSON, but far beyond what a 64-bit integer can hold.
    hugeSize["linux"]["size"] = 1e300;
    const struct {
        const char *name;
        QByteArray manifest;
        // Empty means that the row's manifest is signed properly, so the check gets past the
        // signature and fails on the content. The 63-byte row is good base64 but one byte short of
        // a signature.
        std::optional<QByteArray> signature;
        QString text;
    } cases[] = {
        {"signature not base64", manifestBytes({}), QByteArray("not base64!"),
         unreadable + QStringLiteral("подпись списка версий: неверный base64")},
        {"signature of 63 bytes", manifestBytes({}), QByteArray(63, 's').toBase64(), kWrongKey},
        {"bytes not utf-8", QByteArray("{\"app\":\"tazu\",\"title\":\"\xFF\"}"), std::nullopt,
         unreadable + QStringLiteral("список версий не в UTF-8")},
        {"not an object", QByteArray("\"tazu\""), std::nullopt, unreadable + QStringLiteral("ожидался объект JSON")},
        {"wrong type", manifestBytes(wrongType), std::nullopt,
         failed + QStringLiteral("в списке версий у «linux.version» не тот тип значения")},
        {"huge size", manifestBytes(hugeSize), std::nullopt,
         unreadable + QStringLiteral("в списке версий размер файла вне допустимого")},
        {"odd file", manifestBytes({{"linux", Json{{"file", "a/b"}}}}), std::nullopt,
         unreadable + QStringLiteral("в списке версий странное имя файла")},
        {"odd digest", manifestBytes({{"linux", Json{{"file", "a"}, {"sha256", "zz"}}}}), std::nullopt,
         unreadable + QStringLiteral("в списке версий нет отпечатка файла")},
    };
    for (const auto &c : cases) {
        publishRelease(http(), c.manifest, c.signature.value_or(signatureText(c.manifest)));
        EXPECT_EQ(checked(updates), c.text) << c.name;
        EXPECT_EQ(updates.stage(), UpdateStage::failed) << c.name;
        EXPECT_EQ(updates.release()->version, QStringLiteral("0.40.1")) << c.name;
    }
}

TEST_F(UpdateModelLive, TheDownloadPageOpensForThisKindOfInstall) {
    QTemporaryDir folder;
    QFile kind(folder.filePath(QStringLiteral("package-kind")));
    // The line break counts among the 4 bytes and must not become part of the kind: the platform
    // is linux-deb.
    ASSERT_TRUE(kind.open(QIODevice::WriteOnly) && kind.write("deb\n") == 4);
    kind.close();
    ClientTimings timings = fastTimings();
    timings.update.kindFolder = folder.path();
    UpdateModel &updates = client(timings).updates();
    EXPECT_EQ(updates.platform(), QStringLiteral("linux-deb"));
    publishSigned(http());
    ASSERT_EQ(checked(updates), QString());

    QList<QUrl> opened;
    updates.setOpener([&](const QUrl &address) {
        opened.append(address);
        return true;
    });
    updates.update();
    EXPECT_EQ(opened, QList<QUrl>{QUrl(url() + QStringLiteral("/download/#deb"))});
    EXPECT_EQ(updates.error(), QString());

    // When nothing opens, the error carries the address so that the user can still reach it, and
    // the found update stays available.
    updates.setOpener([](const QUrl &) { return false; });
    updates.openDownloadPage();
    EXPECT_EQ(updates.error(),
              QStringLiteral("Не открылся браузер. Страница скачивания: ") + url() + QStringLiteral("/download/#deb"));
    EXPECT_EQ(updates.stage(), UpdateStage::available);
}

// Start clears what an older installer left, then checks after its delay.
TEST_F(UpdateModelLive, StartRemovesOurLeftoverFolderThenChecks) {
    QTemporaryDir temp;
    // The environment belongs to the whole process, so the old value is kept and put back once the
    // check is done.
    const QByteArray oldTemp = qgetenv("TMPDIR");
    // Set before updateFolderPath() is asked, so the leftover is made, looked for and removed
    // inside the test's own folder.
    qputenv("TMPDIR", temp.path().toUtf8());
    const QString folder = updateFolderPath();
    // The subfolder makes the leftover non-empty, so a plain rmdir would not do.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/part")));

    publishSigned(http());
    ClientTimings timings = fastTimings();
    timings.update.firstCheck = 50ms;
    timings.update.period = 200ms;
    UpdateModel &updates = client(timings).updates();
    runSync(updates.start());
    ASSERT_TRUE(spinUntil([&] { return updates.stage() == UpdateStage::available; }));
    qputenv("TMPDIR", oldTemp);
    EXPECT_FALSE(QFileInfo::exists(folder));
    // The periodic check runs on its own.
    const qint64 before = count(log(), QStringLiteral("GET"), QStringLiteral("/releases/version.json"));
    ASSERT_TRUE(spinUntil([&] {
        return count(log(), QStringLiteral("GET"), QStringLiteral("/releases/version.json")) > before;
    }));
    updates.dispose();
}

class UpdateModelTls : public UpdateModelLive {
protected:
    // In the constructor, because SetUp() reads _tls when it starts the server.
    UpdateModelTls() { _tls = true; }
};

TEST_F(UpdateModelTls, ChecksOverTlsWithTheAddedCa) {
    publishSigned(http());
    UpdateModel &updates = client().updates();
    EXPECT_EQ(checked(updates), QString());
    EXPECT_EQ(updates.stage(), UpdateStage::available);
}

// A server whose address carries a path, answering what the stand-in never would.
class UpdateModelPath : public ::testing::Test {
protected:
    // The server's identity is issued by `ca`, so `ca` must be declared before `server`.
    UpdateModelPath() : server(ca.issueServer()) {
        auto prefs = std::make_unique<Prefs>(
            std::make_unique<QSettings>(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat));
        ClientTimings timings;
        timings.update.publicKey = testReleaseKey().publicKey();
        client = std::make_unique<TazuClient>(std::move(prefs), ca.certificatePem(),
                                              std::make_unique<SharedSecureStore>(std::make_shared<FakeSecureStore>()),
                                              timings);
        // The /tazu path has to end up in front of /releases in both requests.
        runSync(client->rememberServer(server.baseUrl().toString() + QStringLiteral("/tazu")));
    }

    QTemporaryDir dir;
    TestCa ca;
    TestHttpsServer server;
    // Declared last and so destroyed first, while the server and the settings folder still exist.
    std::unique_ptr<TazuClient> client;
};

TEST_F(UpdateModelPath, TheFilesAreFetchedUnderThePathAndAHugeBodyEndsTheCheck) {
    const QByteArray manifest = manifestBytes(Json{{"version", "0.40.0"}, {"linux", releaseEntry("0.40.0")}});
    QByteArray served = manifest;
    QByteArray signature = signatureText(manifest);
    // Captures by reference, so assigning `served` or `signature` later changes the next answer. A
    // path without /tazu gets a 404, and the check would fail.
    server.setHandler([&](const TestRequest &request, const TestResponder &respond) {
        if (request.path == QLatin1String("/tazu/releases/version.json")) {
            respond.respond(200, served);
        } else if (request.path == QLatin1String("/tazu/releases/version.json.sig")) {
            respond.respond(200, signature, "text/plain");
        } else {
            respond.respond(404, "{}");
        }
    });
    UpdateModel &updates = client->updates();
    runSync(updates.check(false));
    EXPECT_EQ(updates.error(), QString());
    EXPECT_EQ(updates.stage(), UpdateStage::available);
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_FALSE(server.requests()[0].headers.contains("authorization"));

    // 2 << 20 is 2097152 bytes, all spaces. The text shows that the size stopped it, not the
    // signature or the JSON.
    served = QByteArray(2 << 20, ' ');
    runSync(updates.check(false));
    EXPECT_EQ(updates.error(), QStringLiteral("Не получилось: ответ больше допустимого"));
    EXPECT_EQ(updates.stage(), UpdateStage::failed);
    EXPECT_EQ(updates.manifest()->version, QStringLiteral("0.40.0"));

    // The manifest is good again, so the two bytes that are not UTF-8 are the one thing left to
    // refuse.
    served = manifest;
    signature = QByteArray("\xFF\xFE");
    runSync(updates.check(false));
    EXPECT_EQ(updates.error(),
              QStringLiteral("Список версий на сервере не читается: подпись списка версий не в UTF-8"));
}

} // namespace
} // namespace tazu::test
