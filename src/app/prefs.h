#pragma once

#include <QString>

#include <memory>
#include <optional>

class QSettings;
class QVariant;

namespace tazu {

// Typed access to the settings store. Every device-local setting of the
// program has its key, type and default here and nowhere else. A getter
// gives the stored value or the default; a setter writes through at once;
// a setter taking an optional removes the key when given none.
class Prefs final {
public:
    // The platform settings store of this user.
    [[nodiscard]] static std::unique_ptr<Prefs> open();
    explicit Prefs(std::unique_ptr<QSettings> store);
    ~Prefs();
    Prefs(const Prefs &) = delete;
    Prefs &operator=(const Prefs &) = delete;

    // The same store, for the few owners that keep their own keys in it.
    [[nodiscard]] QSettings &store() const { return *_store; }

    [[nodiscard]] QString server() const;
    void setServer(const QString &url);
    [[nodiscard]] std::optional<QString> lastUsername() const;
    void setLastUsername(const QString &username);
    [[nodiscard]] QString themeMode() const;
    void setThemeMode(const QString &mode);
    [[nodiscard]] std::optional<QString> appearance() const;
    void setAppearance(const QString &json);
    [[nodiscard]] double uiScale() const;
    void setUiScale(double scale);
    [[nodiscard]] std::optional<double> listWidth() const;
    void setListWidth(std::optional<double> width);
    [[nodiscard]] std::optional<QString> drafts() const;
    void setDrafts(const std::optional<QString> &json);
    // Keeps a drafts text that did not read whole under a new key beside
    // the drafts' own: that key.
    QString keepDamagedDrafts(const QString &text);
    // The SSH host keys accepted for own servers: a JSON object of
    // "host:port" to fingerprint.
    [[nodiscard]] std::optional<QString> hostKeys() const;
    void setHostKeys(const QString &json);
    // The emoji picked last, newest first: a JSON list of texts.
    [[nodiscard]] std::optional<QString> emojiRecent() const;
    void setEmojiRecent(const QString &json);

    [[nodiscard]] bool notifyMessages() const;
    void setNotifyMessages(bool on);
    [[nodiscard]] bool notifySound() const;
    void setNotifySound(bool on);
    [[nodiscard]] bool notifyPreview() const;
    void setNotifyPreview(bool on);
    [[nodiscard]] bool closeToTray() const;
    void setCloseToTray(bool on);
    [[nodiscard]] bool keepAlive() const;
    [[nodiscard]] std::optional<QString> messageSound() const;
    void setMessageSound(const std::optional<QString> &sound);
    [[nodiscard]] std::optional<QString> ringSound() const;
    void setRingSound(const std::optional<QString> &sound);
    [[nodiscard]] QString alarmRules() const;
    void setAlarmRules(const QString &json);
    [[nodiscard]] std::optional<QString> updateNotified() const;
    void setUpdateNotified(const QString &version);
    [[nodiscard]] std::optional<QString> updateDismissed() const;
    void setUpdateDismissed(const QString &version);

    [[nodiscard]] std::optional<QString> callMicId() const;
    void setCallMicId(const std::optional<QString> &id);
    [[nodiscard]] std::optional<QString> callCamId() const;
    void setCallCamId(const std::optional<QString> &id);
    [[nodiscard]] std::optional<QString> callOutId() const;
    void setCallOutId(const std::optional<QString> &id);

    [[nodiscard]] bool autoplayVideos() const;
    void setAutoplayVideos(bool on);
    [[nodiscard]] bool autoplayCircles() const;
    void setAutoplayCircles(bool on);
    [[nodiscard]] qint64 autoDownloadVideoMb() const;
    void setAutoDownloadVideoMb(qint64 mb);
    [[nodiscard]] bool photoOriginal() const;
    void setPhotoOriginal(bool on);
    [[nodiscard]] double voiceRate() const;
    void setVoiceRate(double rate);
    [[nodiscard]] qint64 mediaCacheGb() const;
    void setMediaCacheGb(qint64 gb);
    [[nodiscard]] bool shareMedia() const;
    void setShareMedia(bool on);
    [[nodiscard]] std::optional<QString> downloadFolder() const;
    void setDownloadFolder(const std::optional<QString> &folder);
    [[nodiscard]] std::optional<QString> downloadRecords(const QString &name) const;
    void setDownloadRecords(const QString &name, const QString &json);
    [[nodiscard]] std::optional<QString> deviceState(qint64 userId) const;
    void setDeviceState(qint64 userId, const QString &sealed);

    [[nodiscard]] std::optional<QString> lockHash() const;
    void setLockHash(const std::optional<QString> &hash);
    [[nodiscard]] std::optional<QString> lockSalt() const;
    void setLockSalt(const std::optional<QString> &salt);
    [[nodiscard]] qint64 lockIterations() const;
    [[nodiscard]] qint64 lockAfter() const;
    void setLockAfter(qint64 seconds);
    [[nodiscard]] qint64 lockFails() const;
    void setLockFails(qint64 fails);
    [[nodiscard]] qint64 lockUntil() const;
    void setLockUntil(qint64 msSinceEpoch);
    [[nodiscard]] bool lockBio() const;
    void setLockBio(bool on);
    [[nodiscard]] std::optional<QString> lockCredential() const;
    void setLockCredential(const std::optional<QString> &credential);

private:
    [[nodiscard]] std::optional<QString> _text(const QString &key) const;
    [[nodiscard]] qint64 _integer(const QString &key, qint64 fallback) const;
    [[nodiscard]] std::optional<double> _real(const QString &key) const;
    [[nodiscard]] bool _bool(const QString &key, bool fallback) const;
    void _set(const QString &key, const QVariant &value);
    void _setOrRemove(const QString &key, const std::optional<QString> &value);

    std::unique_ptr<QSettings> _store;
};

} // namespace tazu
