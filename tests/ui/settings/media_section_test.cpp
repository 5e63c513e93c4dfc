/*
 * Exercises the media settings section as a signed-in user against a test server, reading results
 * back from three places: the rows' texts, the stored preferences and the server's request log.
 * The first two tests need no server and feed tables to the size formatter and the usage reader.
 * The others call start() to sign in, then show() to build the section and wait until it is idle;
 * whatever must be in place before the section opens goes between the two. Requests are told apart
 * by their sequence numbers, so a starting point is taken before each action.
 */
#include "settings_world.h"

#include "app/media/cipher_cache.h"
#include "app/media/downloads.h"
#include "app/media/media_service.h"
#include "app/prefs.h"
#include "app/ui/kit/drop_down.h"
#include "app/ui/kit/list_row.h"
#include "app/ui/kit/switch_row.h"
#include "app/ui/settings/media_section.h"

namespace tazu::test {
namespace {

const QString kReplicas = QStringLiteral("/api/media/replicas");
// Follows the first sentence of the usage row's subtitle, with or without a retention period. It
// begins with a space because the tests append it directly.
const QString kTail = QStringLiteral(" Удаление происходит только после подтверждения двух копий на устройствах "
                                     "участников. Потом файл можно получить, когда хотя бы одно из них в сети. "
                                     "Единственная копия и аватарки защищены.");

class MediaSectionTest : public SettingsWorld {
protected:
    // Kept apart from show() so that a test can prepare a failure, a preference or a log position
    // while the section does not exist yet.
    void start() {
        alice = &ready(slot(), QStringLiteral("alice"));
        providers = &providersOf(*alice);
    }
    // The chooser reads `chosen` at each click, so a test can change the answer after the section
    // is built. The wait expects an empty cache: fill it only after this call.
    void show() {
        section = new MediaSection(*providers, [this](QWidget *, QString) { return folderAnswer(chosen); });
        column->addWidget(section);
        ASSERT_TRUE(spinUntil([&] { return !section->busy() && section->cacheRow().subtitle().startsWith(u"0 КБ"); }));
    }
    // Takes the folder by value, so the coroutine keeps its own copy and a later change of
    // `chosen` cannot reach it.
    static QCoro::Task<std::optional<QString>> folderAnswer(std::optional<QString> folder) { co_return folder; }
    // One past the last logged request, so that log(since) leaves out everything before the call.
    // The log must already hold an entry.
    [[nodiscard]] qint64 nextSeq() { return log().back().value("seq", qint64(0)) + 1; }
    // Waits for an announcement of the replicas at or after `since`.
    bool announcedSince(qint64 since) {
        return spinUntil([&] { return count(log(since), QStringLiteral("POST"), kReplicas) > 0; });
    }

    TazuClient *alice = nullptr;
    Providers *providers = nullptr;
    MediaSection *section = nullptr;
    // What the folder chooser answers; empty stands for a cancelled choice.
    std::optional<QString> chosen;
};

class MediaUsageTest : public MediaSectionTest {
protected:
    // 10737418240 is 10 * 1024^3 bytes, shown as "10 ГБ". It is set in the constructor because
    // GoogleTest runs that before SetUp().
    MediaUsageTest() { _serverArgs = {QStringLiteral("--media-limit"), QStringLiteral("10737418240")}; }
};

class MediaRetentionTest : public MediaSectionTest {
protected:
    MediaRetentionTest() {
        // 1073741824 is 1024^3 bytes; below ten units the text keeps one decimal, hence "1.0 ГБ".
        _serverArgs = {QStringLiteral("--media-limit"), QStringLiteral("1073741824"),
                       QStringLiteral("--media-retention-days"), QStringLiteral("7")};
    }
};

TEST(MediaSizeText, RoundsHalfAwayFromZeroWithAPoint) {
    constexpr qint64 kMiB = 1024 * 1024;
    constexpr qint64 kGiB = 1024 * kMiB;
    // The unit and the decimal are picked from the exact byte count before rounding. One byte
    // under a MiB therefore stays in the smaller unit as "1024 КБ", and one byte under 10 MiB
    // still has its decimal, "10.0 МБ". Halves go up: 1536 / 1024 = 1.5 gives 2, and 1.25 gives
    // 1.3. A negative size reads as zero.
    const struct {
        qint64 bytes;
        const char *text;
    } cases[] = {
        {0, "0 КБ"},
        {511, "0 КБ"},
        {512, "1 КБ"},
        {1536, "2 КБ"},
        {kMiB - 1, "1024 КБ"},
        {kMiB, "1.0 МБ"},
        {kMiB * 3 / 2, "1.5 МБ"},
        {kMiB * 5 / 4, "1.3 МБ"},
        {10 * kMiB - 1, "10.0 МБ"},
        {10 * kMiB, "10 МБ"},
        {12 * kMiB, "12 МБ"},
        {kGiB - 1, "1024 МБ"},
        {kGiB, "1.0 ГБ"},
        {kGiB * 5 / 4, "1.3 ГБ"},
        {10 * kGiB - 1, "10.0 ГБ"},
        {10 * kGiB, "10 ГБ"},
        {-5, "0 КБ"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(mediaSizeText(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
    }
}

TEST(MediaUsageAnswer, AMissingOrMistypedFieldGivesNone) {
    // An empty `days` means the whole answer must be rejected. A missing or null retentionDays
    // counts as 0, but one of a wrong type spoils the answer, as do a negative, a fractional or a
    // too large number.
    const struct {
        const char *answer;
        std::optional<qint64> days;
    } cases[] = {
        {R"({"used":5,"limit":10})", 0},
        {R"({"used":5,"limit":10,"retentionDays":7})", 7},
        {R"({"used":5,"limit":10,"retentionDays":null})", 0},
        {R"({"limit":10})", std::nullopt},
        {R"({"used":"5","limit":10})", std::nullopt},
        {R"({"used":5,"limit":10.5})", std::nullopt},
        {R"({"used":5,"limit":10,"retentionDays":"7"})", std::nullopt},
        {R"({"used":-1,"limit":10})", std::nullopt},
        {R"({"used":5,"limit":1e30})", std::nullopt},
    };
    for (const auto &c : cases) {
        const std::optional<MediaUsage> usage = readMediaUsage(J::decode(QByteArray(c.answer)));
        // Stops here on a mismatch, since `*c.days` below may be read only when both sides hold a
        // value.
        ASSERT_EQ(usage.has_value(), c.days.has_value()) << c.answer;
        if (usage) {
            EXPECT_EQ(usage->used, 5);
            EXPECT_EQ(usage->limit, 10);
            EXPECT_EQ(usage->retentionDays, *c.days);
        }
    }
}

TEST_F(MediaSectionTest, ARefusedUsageRequestHidesTheRow) {
    start();
    // Set before show(), because the section asks for the usage as it opens.
    control(QStringLiteral("/control/fail"), Json{{"method", "GET"}, {"path", "/api/media/usage"}, {"count", 1},
                                                  {"status", 500}, {"code", "internal"}, {"message", "Сбой"}});
    show();
    ASSERT_TRUE(spinUntil([&] { return count(log(), QStringLiteral("GET"), QStringLiteral("/api/media/usage")) == 1; }));
    // The log shows only that the request arrived. The pause gives the section time to handle the
    // refusal, so a wrongly shown row or message would be caught.
    spinFor(200);
    EXPECT_FALSE(section->usageRow().isVisible());
    EXPECT_EQ(snackText(), QString());
}

TEST_F(MediaUsageTest, TheServerRowWithoutRetention) {
    start();
    show();
    ASSERT_TRUE(spinUntil([&] { return section->usageRow().isVisible(); }));
    EXPECT_EQ(section->usageRow().text(), QStringLiteral("На сервере 0 КБ · ориентир 10 ГБ"));
    EXPECT_EQ(section->usageRow().subtitle(), QStringLiteral("Сервер может освобождать место от старых копий.") + kTail);
}

TEST_F(MediaRetentionTest, TheServerRowWithSevenDays) {
    start();
    show();
    ASSERT_TRUE(spinUntil([&] { return section->usageRow().isVisible(); }));
    EXPECT_EQ(section->usageRow().text(), QStringLiteral("На сервере 0 КБ · ориентир 1.0 ГБ"));
    EXPECT_EQ(section->usageRow().subtitle(), QStringLiteral("Серверная копия временная: 7 суток.") + kTail);
}

TEST_F(MediaSectionTest, ReplicasAreAnnouncedOnOpeningAndAfterEachChange) {
    start();
    // Lets the requests that follow signing in reach the log first, so that they fall below
    // `since`.
    spinFor(300);
    qint64 since = nextSeq();
    show();
    EXPECT_TRUE(announcedSince(since)) << "on opening";

    // Taken anew before each action; otherwise the previous announcement would satisfy the next
    // wait.
    since = nextSeq();
    section->shareRow().click();
    EXPECT_FALSE(alice->prefs().shareMedia()) << "stored before the announcement";
    EXPECT_TRUE(announcedSince(since)) << "after the switch";

    const QString id(32, QLatin1Char('a'));
    const std::shared_ptr<CipherCache> cache = alice->media().cipherCache();
    // Puts 4096 bytes into the cache directly, so that the zero limit chosen below has something
    // to remove.
    runSync(cache->put(id, QByteArray(4096, 'c'), std::nullopt));
    ASSERT_EQ(runSync(cache->used()), 4096);
    since = nextSeq();
    // Emitting the signal stands in for the user's choice. Entry 0 stores a limit of 0 GB.
    emit section->cacheLimit().activated(0);
    EXPECT_EQ(alice->prefs().mediaCacheGb(), 0);
    EXPECT_TRUE(announcedSince(since)) << "after the limit";
    ASSERT_TRUE(spinUntil([&] { return !section->busy(); }));
    EXPECT_EQ(runSync(cache->used()), 0) << "trimmed at once";
    EXPECT_TRUE(section->cacheRow().subtitle().startsWith(u"0 КБ. Фото и видео"));
}

TEST_F(MediaSectionTest, ClearingEmptiesTheCache) {
    start();
    show();
    const std::shared_ptr<CipherCache> cache = alice->media().cipherCache();
    // 3 * 1024 * 1024 / 2 is 1572864 bytes, exactly 1.5 MiB. Entry 4 then sets a limit of 10 GB,
    // which leaves the file in place while the row comes to show its size.
    runSync(cache->put(QString(32, QLatin1Char('b')), QByteArray(3 * 1024 * 1024 / 2, 'c'), std::nullopt));
    emit section->cacheLimit().activated(4);
    ASSERT_TRUE(spinUntil([&] { return section->cacheRow().subtitle().startsWith(u"1.5 МБ. "); }));
    EXPECT_EQ(alice->prefs().mediaCacheGb(), 10);
    section->clearButton().click();
    // Checked without running the event loop after the click: the section must lock its controls
    // at once, before the clearing ends.
    EXPECT_TRUE(section->busy());
    EXPECT_FALSE(section->clearButton().isEnabled());
    EXPECT_FALSE(section->cacheLimit().isEnabled());
    ASSERT_TRUE(spinUntil([&] { return !section->busy(); }));
    EXPECT_EQ(runSync(cache->used()), 0);
    EXPECT_TRUE(section->cacheRow().subtitle().startsWith(u"0 КБ. "));
}

TEST_F(MediaSectionTest, TheFolderIsChosenAndResetToTheDefault) {
    start();
    const QString standard = runSync(downloadFolder(std::nullopt));
    show();
    ASSERT_TRUE(spinUntil([&] { return section->folderRow().subtitle() == standard; }));
    chosen = _dir.filePath(QStringLiteral("загрузки"));
    section->folderRow().click();
    ASSERT_TRUE(spinUntil([&] { return section->folderRow().subtitle() == *chosen; }));
    EXPECT_EQ(alice->prefs().downloadFolder(), chosen);

    // An empty answer is a cancel. It changes nothing that could be waited for, hence the fixed
    // pause, and the expected path is spelled out again because `chosen` no longer holds it.
    chosen.reset();
    section->folderRow().click();
    spinFor(100);
    EXPECT_EQ(alice->prefs().downloadFolder(), _dir.filePath(QStringLiteral("загрузки"))) << "a cancel keeps it";

    section->resetButton().click();
    ASSERT_TRUE(spinUntil([&] { return section->folderRow().subtitle() == standard; }));
    // A reset removes the stored value instead of storing the default path.
    EXPECT_FALSE(alice->prefs().downloadFolder());
}

TEST_F(MediaSectionTest, SwitchesAndChoicesStoreAtOnce) {
    start();
    // A stored 100 is shown as the 15 MB entry, yet opening the section must not overwrite it.
    // Only a choice does: entry 3 stores 2000.
    alice->prefs().setAutoDownloadVideoMb(100);
    show();
    EXPECT_EQ(section->videoDownload().currentText(), QStringLiteral("До 15 МБ"));
    EXPECT_EQ(alice->prefs().autoDownloadVideoMb(), 100) << "not rewritten until chosen";
    emit section->videoDownload().activated(3);
    EXPECT_EQ(alice->prefs().autoDownloadVideoMb(), 2000);

    EXPECT_TRUE(section->circlesRow().isChecked());
    section->circlesRow().click();
    EXPECT_FALSE(alice->prefs().autoplayCircles());
    section->videosRow().click();
    EXPECT_FALSE(alice->prefs().autoplayVideos());
    EXPECT_FALSE(section->photoRow().isChecked());
    section->photoRow().click();
    EXPECT_TRUE(alice->prefs().photoOriginal());
    EXPECT_EQ(section->savedRow().text(), QStringLiteral("Сохранено: 0 КБ"));
}

} // namespace
} // namespace tazu::test
