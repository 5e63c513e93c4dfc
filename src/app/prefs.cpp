/*
 * Maps each setting to a fixed key in one QSettings store. Getters go through a few typed readers
 * that turn a missing or unreadable value into none or a fallback, so callers never handle a parse
 * error; setters store the value as given, without checking its range or parsing its JSON. The
 * constructor restricts the settings file to its user before any value is written through this
 * class. Settings kept per account or per name build their key from a prefix.
 */
#include "app/prefs.h"

#include "app/app_config.h"
#include "app/damaged_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QVariant>

#include <cmath>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tazu {

namespace {

// Keys of the settings store. Never rename one: stored values would be lost.
const QString kServer = QStringLiteral("server");
const QString kLastUsername = QStringLiteral("lastUsername");
const QString kThemeMode = QStringLiteral("themeMode");
const QString kAppearance = QStringLiteral("appearance");
const QString kUiScale = QStringLiteral("uiScale");
const QString kListWidth = QStringLiteral("listWidth");
const QString kDrafts = QStringLiteral("drafts");
const QString kHostKeys = QStringLiteral("host.keys");
const QString kEmojiRecent = QStringLiteral("emoji.recent");
const QString kNotifyMessages = QStringLiteral("notifyMessages");
const QString kNotifySound = QStringLiteral("notifySound");
const QString kNotifyPreview = QStringLiteral("notifyPreview");
const QString kCloseToTray = QStringLiteral("closeToTray");
const QString kKeepAlive = QStringLiteral("keepAlive");
const QString kMessageSound = QStringLiteral("messageSound");
const QString kRingSound = QStringLiteral("ringSound");
const QString kAlarmRules = QStringLiteral("alarmRules");
const QString kUpdateNotified = QStringLiteral("updateNotified");
const QString kUpdateDismissed = QStringLiteral("updateDismissed");
const QString kCallMicId = QStringLiteral("callMicId");
const QString kCallCamId = QStringLiteral("callCamId");
const QString kCallOutId = QStringLiteral("callOutId");
const QString kAutoplayVideos = QStringLiteral("autoplayVideos");
const QString kAutoplayCircles = QStringLiteral("autoplayCircles");
const QString kAutoDownloadVideoMb = QStringLiteral("autoDownloadVideoMb");
const QString kPhotoOriginal = QStringLiteral("photoOriginal");
const QString kVoiceRate = QStringLiteral("voiceRate");
const QString kMediaCacheGb = QStringLiteral("media.cache.gb");
const QString kShareMedia = QStringLiteral("media.share");
const QString kDownloadFolder = QStringLiteral("download.folder");
// The prefixes end in a dot and are completed by the caller's name or a user id, so no setting is
// stored under the bare prefix by this class.
const QString kDownloadRecordsPrefix = QStringLiteral("download.records.");
const QString kDeviceStatePrefix = QStringLiteral("e2e.");
const QString kLockHash = QStringLiteral("lockHash");
const QString kLockSalt = QStringLiteral("lockSalt");
const QString kLockIterations = QStringLiteral("lockIterations");
const QString kLockAfter = QStringLiteral("lockAfter");
const QString kLockFails = QStringLiteral("lockFails");
const QString kLockUntil = QStringLiteral("lockUntil");
const QString kLockBio = QStringLiteral("lockBio");
const QString kLockCredential = QStringLiteral("lockCredential");

// These defaults serve both an absent value and one that does not read as a whole number.
constexpr qint64 kDefaultAutoDownloadVideoMb = 15;
constexpr qint64 kDefaultMediaCacheGb = 10;
constexpr qint64 kDefaultLockIterations = 60000;
constexpr qint64 kDefaultLockAfterSeconds = 300;

// The file holds drafts and alarm keywords in plain text: only the user
// reads it. Made before the store first writes it, tightened when an older
// version left it to the umask; the store's rewrites keep the mode. A link
// in its place is left as the user made it.
void keepPrivate(const QString &path) {
    // A store without a file name has no file to protect.
    if (path.isEmpty()) {
        return;
    }
    // O_CREAT makes the file but not its folders, so they have to exist first. A failure here is
    // not reported; the open below then fails and the function does nothing more.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // O_NOFOLLOW makes the open fail when the path itself is a link, which is how a user's link
    // stays untouched. There is no O_TRUNC, so settings already in the file survive.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    // The mode given to open counts only for a newly created file; one that existed before needs
    // the explicit change.
    if (fd >= 0) {
        (void)::fchmod(fd, 0600);
        ::close(fd);
    }
}

} // namespace

std::unique_ptr<Prefs> Prefs::open() {
    // QSettings without arguments takes its location from the organisation and application names
    // set on QCoreApplication, so those must be set before this call.
    return std::make_unique<Prefs>(std::make_unique<QSettings>());
}

Prefs::Prefs(std::unique_ptr<QSettings> store) : _store(std::move(store)) {
    // This comes before any setter can run, so the file already has its mode when drafts or
    // keywords reach it.
    keepPrivate(_store->fileName());
}

// Defined here because the header only declares QSettings, and unique_ptr needs the complete type
// to delete it.
Prefs::~Prefs() = default;

// The INI form keeps no types: every value may come back as text, and text
// that does not read as the wanted type counts as absent.

std::optional<QString> Prefs::_text(const QString &key) const {
    // Only a missing key gives none; a stored empty text comes back as an empty text.
    const QVariant value = _store->value(key);
    if (!value.isValid()) {
        return std::nullopt;
    }
    return value.toString();
}

qint64 Prefs::_integer(const QString &key, qint64 fallback) const {
    const QVariant value = _store->value(key);
    bool ok = false;
    // A missing key needs no test of its own: it becomes an empty text, which does not parse, so
    // the fallback is used. "15" gives 15, while "1.5" and "abc" give the fallback.
    const qint64 n = value.toString().toLongLong(&ok);
    return ok ? n : fallback;
}

std::optional<double> Prefs::_real(const QString &key) const {
    const QVariant value = _store->value(key);
    if (!value.isValid()) {
        return std::nullopt;
    }
    bool ok = false;
    const double d = value.toString().toDouble(&ok);
    if (!ok || !std::isfinite(d)) {
        return std::nullopt;
    }
    return d;
}

bool Prefs::_bool(const QString &key, bool fallback) const {
    const QVariant value = _store->value(key);
    // A value set during this run can still be a real bool; once reread from the file it is text
    // and takes the comparisons below. Case does not matter, and a word such as "yes" gives the
    // fallback.
    if (value.typeId() == QMetaType::Bool) {
        return value.toBool();
    }
    const QString text = value.toString().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1")) {
        return true;
    }
    if (text == QLatin1String("false") || text == QLatin1String("0")) {
        return false;
    }
    return fallback;
}

void Prefs::_set(const QString &key, const QVariant &value) {
    // Later reads see the new value at once, while QSettings itself writes the file afterwards,
    // from the event loop or when it is destroyed.
    _store->setValue(key, value);
}

void Prefs::_setOrRemove(const QString &key, const std::optional<QString> &value) {
    if (value) {
        _store->setValue(key, *value);
    } else {
        // Removing the key, instead of storing an empty text, is what makes the getter return none
        // again.
        _store->remove(key);
    }
}

// The stored address, or none, is handed to AppConfig, which decides the result, so this getter
// has no absent case.
QString Prefs::server() const { return AppConfig::initialServer(_text(kServer)); }
void Prefs::setServer(const QString &url) { _set(kServer, url); }
std::optional<QString> Prefs::lastUsername() const { return _text(kLastUsername); }
void Prefs::setLastUsername(const QString &username) { _set(kLastUsername, username); }
QString Prefs::themeMode() const { return _text(kThemeMode).value_or(QStringLiteral("system")); }
void Prefs::setThemeMode(const QString &mode) { _set(kThemeMode, mode); }
std::optional<QString> Prefs::appearance() const { return _text(kAppearance); }
void Prefs::setAppearance(const QString &json) { _set(kAppearance, json); }
// Any finite stored number is returned unchanged; 1.0 stands in only when there is none.
double Prefs::uiScale() const { return _real(kUiScale).value_or(1.0); }
void Prefs::setUiScale(double scale) { _set(kUiScale, scale); }
std::optional<double> Prefs::listWidth() const { return _real(kListWidth); }

// Written out because _setOrRemove takes only texts.
void Prefs::setListWidth(std::optional<double> width) {
    if (width) {
        _set(kListWidth, *width);
    } else {
        _store->remove(kListWidth);
    }
}

std::optional<QString> Prefs::drafts() const { return _text(kDrafts); }
void Prefs::setDrafts(const std::optional<QString> &json) { _setOrRemove(kDrafts, json); }

QString Prefs::keepDamagedDrafts(const QString &text) {
    QString key = damagedKey(kDrafts, 0);
    // Looks for the first free key, so copies kept earlier are not overwritten: with the keys for
    // 0 and 1 taken, the text goes under the key for 2. The loop relies on damagedKey giving a
    // different key for each number.
    for (int n = 1; _store->contains(key); ++n) {
        key = damagedKey(kDrafts, n);
    }
    _set(key, text);
    return key;
}
std::optional<QString> Prefs::hostKeys() const { return _text(kHostKeys); }
void Prefs::setHostKeys(const QString &json) { _set(kHostKeys, json); }
std::optional<QString> Prefs::emojiRecent() const { return _text(kEmojiRecent); }
void Prefs::setEmojiRecent(const QString &json) { _set(kEmojiRecent, json); }

// The notification switches are on until the user turns them off, and an unreadable value also
// counts as on.
bool Prefs::notifyMessages() const { return _bool(kNotifyMessages, true); }
void Prefs::setNotifyMessages(bool on) { _set(kNotifyMessages, on); }
bool Prefs::notifySound() const { return _bool(kNotifySound, true); }
void Prefs::setNotifySound(bool on) { _set(kNotifySound, on); }
bool Prefs::notifyPreview() const { return _bool(kNotifyPreview, true); }
void Prefs::setNotifyPreview(bool on) { _set(kNotifyPreview, on); }
bool Prefs::closeToTray() const { return _bool(kCloseToTray, true); }
void Prefs::setCloseToTray(bool on) { _set(kCloseToTray, on); }
// This class offers no setter for the key; it stays true unless the store holds a readable false.
bool Prefs::keepAlive() const { return _bool(kKeepAlive, true); }
std::optional<QString> Prefs::messageSound() const { return _text(kMessageSound); }
void Prefs::setMessageSound(const std::optional<QString> &sound) { _setOrRemove(kMessageSound, sound); }
std::optional<QString> Prefs::ringSound() const { return _text(kRingSound); }
void Prefs::setRingSound(const std::optional<QString> &sound) { _setOrRemove(kRingSound, sound); }
// The default is an empty JSON list, so a reader can parse the result without a separate case for
// no rules.
QString Prefs::alarmRules() const { return _text(kAlarmRules).value_or(QStringLiteral("[]")); }
void Prefs::setAlarmRules(const QString &json) { _set(kAlarmRules, json); }
std::optional<QString> Prefs::updateNotified() const { return _text(kUpdateNotified); }
void Prefs::setUpdateNotified(const QString &version) { _set(kUpdateNotified, version); }
std::optional<QString> Prefs::updateDismissed() const { return _text(kUpdateDismissed); }
void Prefs::setUpdateDismissed(const QString &version) { _set(kUpdateDismissed, version); }

std::optional<QString> Prefs::callMicId() const { return _text(kCallMicId); }
void Prefs::setCallMicId(const std::optional<QString> &id) { _setOrRemove(kCallMicId, id); }
std::optional<QString> Prefs::callCamId() const { return _text(kCallCamId); }
void Prefs::setCallCamId(const std::optional<QString> &id) { _setOrRemove(kCallCamId, id); }
std::optional<QString> Prefs::callOutId() const { return _text(kCallOutId); }
void Prefs::setCallOutId(const std::optional<QString> &id) { _setOrRemove(kCallOutId, id); }

bool Prefs::autoplayVideos() const { return _bool(kAutoplayVideos, true); }
void Prefs::setAutoplayVideos(bool on) { _set(kAutoplayVideos, on); }
bool Prefs::autoplayCircles() const { return _bool(kAutoplayCircles, true); }
void Prefs::setAutoplayCircles(bool on) { _set(kAutoplayCircles, on); }
qint64 Prefs::autoDownloadVideoMb() const { return _integer(kAutoDownloadVideoMb, kDefaultAutoDownloadVideoMb); }
void Prefs::setAutoDownloadVideoMb(qint64 mb) { _set(kAutoDownloadVideoMb, mb); }
// Unlike the autoplay switches above, this one is off by default.
bool Prefs::photoOriginal() const { return _bool(kPhotoOriginal, false); }
void Prefs::setPhotoOriginal(bool on) { _set(kPhotoOriginal, on); }
double Prefs::voiceRate() const { return _real(kVoiceRate).value_or(1.0); }
void Prefs::setVoiceRate(double rate) { _set(kVoiceRate, rate); }
qint64 Prefs::mediaCacheGb() const { return _integer(kMediaCacheGb, kDefaultMediaCacheGb); }
void Prefs::setMediaCacheGb(qint64 gb) { _set(kMediaCacheGb, gb); }
bool Prefs::shareMedia() const { return _bool(kShareMedia, true); }
void Prefs::setShareMedia(bool on) { _set(kShareMedia, on); }
std::optional<QString> Prefs::downloadFolder() const { return _text(kDownloadFolder); }
void Prefs::setDownloadFolder(const std::optional<QString> &folder) { _setOrRemove(kDownloadFolder, folder); }

std::optional<QString> Prefs::downloadRecords(const QString &name) const {
    // The name becomes part of the key, so the reader and the writer must pass exactly the same
    // one to meet the same records.
    return _text(kDownloadRecordsPrefix + name);
}

void Prefs::setDownloadRecords(const QString &name, const QString &json) {
    _set(kDownloadRecordsPrefix + name, json);
}

std::optional<QString> Prefs::deviceState(qint64 userId) const {
    // Each user id has its own key, for example "e2e.42" for user 42, so accounts on one device do
    // not overwrite each other's state.
    return _text(kDeviceStatePrefix + QString::number(userId));
}

void Prefs::setDeviceState(qint64 userId, const QString &sealed) {
    _set(kDeviceStatePrefix + QString::number(userId), sealed);
}

std::optional<QString> Prefs::lockHash() const { return _text(kLockHash); }
// Each lock setting is a separate key: removing the hash leaves the salt, the counters and the
// credential stored until they are removed or reset themselves.
void Prefs::setLockHash(const std::optional<QString> &hash) { _setOrRemove(kLockHash, hash); }
std::optional<QString> Prefs::lockSalt() const { return _text(kLockSalt); }
void Prefs::setLockSalt(const std::optional<QString> &salt) { _setOrRemove(kLockSalt, salt); }
// Has no setter in this class; without a stored count it gives 60000.
qint64 Prefs::lockIterations() const { return _integer(kLockIterations, kDefaultLockIterations); }
// Counted in seconds, 300 by default, whereas lockUntil below is a moment in milliseconds.
qint64 Prefs::lockAfter() const { return _integer(kLockAfter, kDefaultLockAfterSeconds); }
void Prefs::setLockAfter(qint64 seconds) { _set(kLockAfter, seconds); }
qint64 Prefs::lockFails() const { return _integer(kLockFails, 0); }
void Prefs::setLockFails(qint64 fails) { _set(kLockFails, fails); }
// Absent reads as 0, the epoch itself, which compares as long past against the current time.
qint64 Prefs::lockUntil() const { return _integer(kLockUntil, 0); }
void Prefs::setLockUntil(qint64 msSinceEpoch) { _set(kLockUntil, msSinceEpoch); }
bool Prefs::lockBio() const { return _bool(kLockBio, false); }
void Prefs::setLockBio(bool on) { _set(kLockBio, on); }
std::optional<QString> Prefs::lockCredential() const { return _text(kLockCredential); }
void Prefs::setLockCredential(const std::optional<QString> &credential) { _setOrRemove(kLockCredential, credential); }

} // namespace tazu
