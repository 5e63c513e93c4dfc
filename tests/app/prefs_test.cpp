/*
 * Checks a typed settings wrapper against a real INI file: the defaults of an empty store, the
 * removal of keys, the file's permissions, and what values read back as. The fixture's open()
 * builds a new wrapper on the same path each time, so the file is what carries state from one
 * wrapper to the next within a test. Tests that look at the file or open it again call
 * store().sync() first, which writes pending changes out. Each test has a temporary folder of its
 * own and so begins without a file.
 */
#include "app/prefs.h"

#include "app/app_config.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <sys/stat.h>

namespace tazu {
namespace {

// Lets optional getters share a table with plain ones. None becomes an invalid QVariant, which
// stays distinct from a stored zero or empty string.
template<typename T>
QVariant variantOf(const std::optional<T> &value) {
    return value ? QVariant::fromValue(*value) : QVariant();
}

class PrefsTest : public ::testing::Test {
protected:
    [[nodiscard]] QString path() const { return _dir.filePath(QStringLiteral("prefs.ini")); }
    // The wrapper owns its QSettings, so dropping the result also ends that store's use of the
    // file.
    [[nodiscard]] std::unique_ptr<Prefs> open() const {
        return std::make_unique<Prefs>(std::make_unique<QSettings>(path(), QSettings::IniFormat));
    }

private:
    QTemporaryDir _dir;
};

TEST_F(PrefsTest, FreshStoreGivesTheDefaults) {
    const auto prefs = open();
    struct Case {
        const char *name;
        QVariant value;
        QVariant expected;
    };
    // An expected QVariant() means that the getter gives none and the caller has to cope. Other
    // settings fall back to a fixed value, such as 300 for lockAfter.
    const Case cases[] = {
        {"server", prefs->server(), AppConfig::defaultServer()},
        {"lastUsername", variantOf(prefs->lastUsername()), QVariant()},
        {"themeMode", prefs->themeMode(), QStringLiteral("system")},
        {"appearance", variantOf(prefs->appearance()), QVariant()},
        {"uiScale", prefs->uiScale(), 1.0},
        {"listWidth", variantOf(prefs->listWidth()), QVariant()},
        {"drafts", variantOf(prefs->drafts()), QVariant()},
        {"emoji.recent", variantOf(prefs->emojiRecent()), QVariant()},
        {"notifyMessages", prefs->notifyMessages(), true},
        {"notifySound", prefs->notifySound(), true},
        {"notifyPreview", prefs->notifyPreview(), true},
        {"closeToTray", prefs->closeToTray(), true},
        {"keepAlive", prefs->keepAlive(), true},
        {"messageSound", variantOf(prefs->messageSound()), QVariant()},
        {"ringSound", variantOf(prefs->ringSound()), QVariant()},
        {"alarmRules", prefs->alarmRules(), QStringLiteral("[]")},
        {"updateNotified", variantOf(prefs->updateNotified()), QVariant()},
        {"updateDismissed", variantOf(prefs->updateDismissed()), QVariant()},
        {"callMicId", variantOf(prefs->callMicId()), QVariant()},
        {"callCamId", variantOf(prefs->callCamId()), QVariant()},
        {"callOutId", variantOf(prefs->callOutId()), QVariant()},
        {"autoplayVideos", prefs->autoplayVideos(), true},
        {"autoplayCircles", prefs->autoplayCircles(), true},
        {"autoDownloadVideoMb", prefs->autoDownloadVideoMb(), qint64(15)},
        {"photoOriginal", prefs->photoOriginal(), false},
        {"voiceRate", prefs->voiceRate(), 1.0},
        {"media.cache.gb", prefs->mediaCacheGb(), qint64(10)},
        {"media.share", prefs->shareMedia(), true},
        {"download.folder", variantOf(prefs->downloadFolder()), QVariant()},
        {"download.records.media", variantOf(prefs->downloadRecords(QStringLiteral("media"))), QVariant()},
        {"e2e.42", variantOf(prefs->deviceState(42)), QVariant()},
        {"lockHash", variantOf(prefs->lockHash()), QVariant()},
        {"lockSalt", variantOf(prefs->lockSalt()), QVariant()},
        {"lockIterations", prefs->lockIterations(), qint64(60000)},
        {"lockAfter", prefs->lockAfter(), qint64(300)},
        {"lockFails", prefs->lockFails(), qint64(0)},
        {"lockUntil", prefs->lockUntil(), qint64(0)},
        {"lockBio", prefs->lockBio(), false},
        {"lockCredential", variantOf(prefs->lockCredential()), QVariant()},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.value, c.expected) << c.name;
    }
}

// Every setter that takes an optional removes its key when given none.
TEST_F(PrefsTest, NoneRemovesTheKey) {
    using Setter = std::function<void(Prefs &, std::optional<QString>)>;
    using Getter = std::function<bool(const Prefs &)>;
    // `key` is the name in the file, so the test also pins the names under which existing users'
    // settings are stored.
    struct Case {
        const char *key;
        Setter set;
        Getter present;
    };
    // The generic lambdas receive an optional string. The list width is a number, so its setter
    // only looks at whether a string came and stores 320.5 in its place.
    const Case cases[] = {
        {"drafts", [](Prefs &p, auto v) { p.setDrafts(v); }, [](const Prefs &p) { return p.drafts().has_value(); }},
        {"messageSound", [](Prefs &p, auto v) { p.setMessageSound(v); },
         [](const Prefs &p) { return p.messageSound().has_value(); }},
        {"ringSound", [](Prefs &p, auto v) { p.setRingSound(v); },
         [](const Prefs &p) { return p.ringSound().has_value(); }},
        {"callMicId", [](Prefs &p, auto v) { p.setCallMicId(v); },
         [](const Prefs &p) { return p.callMicId().has_value(); }},
        {"callCamId", [](Prefs &p, auto v) { p.setCallCamId(v); },
         [](const Prefs &p) { return p.callCamId().has_value(); }},
        {"callOutId", [](Prefs &p, auto v) { p.setCallOutId(v); },
         [](const Prefs &p) { return p.callOutId().has_value(); }},
        {"download.folder", [](Prefs &p, auto v) { p.setDownloadFolder(v); },
         [](const Prefs &p) { return p.downloadFolder().has_value(); }},
        {"lockHash", [](Prefs &p, auto v) { p.setLockHash(v); },
         [](const Prefs &p) { return p.lockHash().has_value(); }},
        {"lockSalt", [](Prefs &p, auto v) { p.setLockSalt(v); },
         [](const Prefs &p) { return p.lockSalt().has_value(); }},
        {"lockCredential", [](Prefs &p, auto v) { p.setLockCredential(v); },
         [](const Prefs &p) { return p.lockCredential().has_value(); }},
        {"listWidth",
         [](Prefs &p, auto v) { p.setListWidth(v ? std::optional<double>(320.5) : std::nullopt); },
         [](const Prefs &p) { return p.listWidth().has_value(); }},
    };
    // One store serves all the cases, which works because no two of them share a key.
    const auto prefs = open();
    for (const Case &c : cases) {
        c.set(*prefs, QStringLiteral("value"));
        EXPECT_TRUE(c.present(*prefs)) << c.key;
        EXPECT_TRUE(prefs->store().contains(QString::fromUtf8(c.key))) << c.key;
        c.set(*prefs, std::nullopt);
        EXPECT_FALSE(c.present(*prefs)) << c.key;
        // The getter alone could also give none for an empty value left behind; only the store
        // shows that the key itself is gone.
        EXPECT_FALSE(prefs->store().contains(QString::fromUtf8(c.key))) << c.key;
    }
}

// Drafts and alarm keywords are in the file: whatever the umask, only the user
// reads it, also one an older version left readable.
TEST_F(PrefsTest, TheFileIsTheUsersAlone) {
    // Gives 0 if the file cannot be examined, so a missing file fails the comparison with 0600.
    // The mask drops the file type bits.
    const auto modeOf = [this] {
        struct stat info {};
        return ::stat(QFile::encodeName(path()).constData(), &info) == 0 ? info.st_mode & 0777 : 0;
    };
    // Under this umask a file created with the usual 0666 comes out as 0644, so finding 0600 shows
    // that the wrapper narrowed it. The mask belongs to the whole process and is put back at the
    // end.
    const mode_t umask = ::umask(0022);
    {
        const auto prefs = open();
        prefs->setDrafts(QStringLiteral("{\"1\":\"черновик\"}"));
        prefs->store().sync();
    }
    EXPECT_EQ(modeOf(), 0600U);
    // Opens the file to other readers again, so that the second wrapper meets an existing file
    // with mode 0644 and has to narrow it.
    ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), 0644), 0);
    {
        const auto prefs = open();
        prefs->setDrafts(QStringLiteral("{}"));
        prefs->store().sync();
    }
    EXPECT_EQ(modeOf(), 0600U);
    ::umask(umask);
}

// The INI file keeps no types: values must read back typed after a restart.
TEST_F(PrefsTest, ValuesSurviveAReopen) {
    {
        // The inner scope destroys the first wrapper before the second one opens the file.
        const auto prefs = open();
        prefs->setServer(QStringLiteral("https://chat.example.org"));
        prefs->setNotifySound(false);
        prefs->setPhotoOriginal(true);
        prefs->setUiScale(1.25);
        // 312.5 and 1.25 are exact in binary, so the list width can be compared for plain equality
        // after its trip through text.
        prefs->setListWidth(312.5);
        prefs->setMediaCacheGb(3);
        // Too large for 32 bits, so a narrower conversion on the way would show.
        prefs->setLockUntil(1700000000123);
        prefs->setDeviceState(7, QStringLiteral("sealed"));
        // The quotes and braces check that text with special characters survives the INI format's
        // escaping.
        prefs->setDownloadRecords(QStringLiteral("media"), QStringLiteral("{\"a\":1}"));
        prefs->setThemeMode(QStringLiteral("dark"));
        prefs->store().sync();
    }
    const auto prefs = open();
    EXPECT_EQ(prefs->server(), QStringLiteral("https://chat.example.org"));
    EXPECT_FALSE(prefs->notifySound());
    EXPECT_TRUE(prefs->photoOriginal());
    EXPECT_DOUBLE_EQ(prefs->uiScale(), 1.25);
    EXPECT_EQ(prefs->listWidth(), 312.5);
    EXPECT_EQ(prefs->mediaCacheGb(), 3);
    EXPECT_EQ(prefs->lockUntil(), 1700000000123);
    EXPECT_EQ(prefs->deviceState(7), QStringLiteral("sealed"));
    // Device state is kept per number: what was stored for 7 must not answer for 8.
    EXPECT_EQ(prefs->deviceState(8), std::nullopt);
    EXPECT_EQ(prefs->downloadRecords(QStringLiteral("media")), QStringLiteral("{\"a\":1}"));
    EXPECT_EQ(prefs->themeMode(), QStringLiteral("dark"));
}

// A value that does not read as its type counts as absent, not as zero or true.
TEST_F(PrefsTest, UnreadableValuesGiveTheDefault) {
    const auto prefs = open();
    // Written straight to the store, since the typed setters could not produce such text. A plain
    // QVariant conversion would read "maybe" as true and "soon" as 0.
    prefs->store().setValue(QStringLiteral("notifyMessages"), QStringLiteral("maybe"));
    prefs->store().setValue(QStringLiteral("lockAfter"), QStringLiteral("soon"));
    // "nan" does parse as a double, so a check that the conversion succeeded is not enough; the
    // value itself has to be rejected for 1.0 to come back.
    prefs->store().setValue(QStringLiteral("voiceRate"), QStringLiteral("nan"));
    EXPECT_TRUE(prefs->notifyMessages());
    EXPECT_EQ(prefs->lockAfter(), 300);
    EXPECT_DOUBLE_EQ(prefs->voiceRate(), 1.0);
}

} // namespace
} // namespace tazu
