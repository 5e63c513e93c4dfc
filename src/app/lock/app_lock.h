#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tazu {

class AppLifecycle;
class BiometricAdapter;
class Prefs;

// The code lock of the whole interface on this device. The code lives only
// as a salted PBKDF2 digest in the settings; wrong codes are counted there
// and earn growing waits. Locks itself after a time away from the program.
// Made once at start-up and kept until the process ends.
class AppLock final : public QObject {
    Q_OBJECT

public:
    // Wall time in milliseconds since the epoch.
    using Clock = std::function<qint64()>;
    // The clock of the running program.
    [[nodiscard]] static qint64 wallClock();

    static constexpr qint64 kSaltBytes = 16;
    // Misses before the first wait.
    static constexpr qint64 kFreeMisses = 4;

    // Starts locked when a code is stored.
    AppLock(Prefs &prefs, AppLifecycle &lifecycle, Clock clock, std::unique_ptr<BiometricAdapter> bio);
    ~AppLock() override;

    [[nodiscard]] bool locked() const { return _locked; }
    // Whether a code is set.
    [[nodiscard]] bool hasCode() const;
    // The wait that `misses` consecutive wrong codes earn.
    [[nodiscard]] static std::chrono::seconds waitAfter(qint64 misses);
    // Until the running wait ends; zero when none runs.
    [[nodiscard]] std::chrono::milliseconds waitLeft() const;
    [[nodiscard]] std::chrono::seconds autoLock() const;
    void setAutoLock(std::chrono::seconds after);
    // The platform's biometric method, worded to follow "по"; none on Linux.
    [[nodiscard]] const std::optional<QString> &bioLabel() const { return _bioLabel; }
    [[nodiscard]] bool bioEnabled() const;

    // Whether `code` is the stored one (true when no code is set); counts nothing.
    [[nodiscard]] QCoro::Task<bool> check(QString code);
    // The counted attempt of the lock screen; refused outright during a wait.
    [[nodiscard]] QCoro::Task<bool> unlock(QString code);
    [[nodiscard]] QCoro::Task<bool> unlockWithBio();
    // Sets or replaces the code, taken exactly as typed.
    [[nodiscard]] QCoro::Task<void> setCode(QString code);
    // Turns the lock off: code, misses, wait and biometrics go.
    void disable();
    // Locks at once when a code is set and it is not locked yet.
    void lockNow();
    [[nodiscard]] QCoro::Task<bool> enableBio();
    void disableBio();

signals:
    void changed();

private:
    void _lifecycleChanged();
    QCoro::Task<void> _probe();
    [[nodiscard]] qint64 _iterations() const;
    // Clears the misses and the wait and opens the lock.
    void _opened();

    Prefs &_prefs;
    AppLifecycle &_lifecycle;
    Clock _clock;
    std::unique_ptr<BiometricAdapter> _bio;
    bool _locked;
    std::optional<QString> _bioLabel;
    // When the program first left the foreground; cleared on return.
    std::optional<qint64> _leftAt;
};

} // namespace tazu
