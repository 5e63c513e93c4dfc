/*
 * Decides when the interface is locked and what opens it. The digest, salt, miss count and end of
 * the wait are kept in Prefs, while the locked flag, the time of departure and the biometric label
 * live in the object. Unlocking by code or biometrics, setting a code and turning the lock off all
 * finish in _opened, which resets the misses and the wait. The coroutines can outlast the object,
 * so those that use members after an await first test a QPointer to it. Listeners learn of new
 * state through changed().
 */
#include "app/lock/app_lock.h"

#include "app/app_lifecycle.h"
#include "app/lock/biometric_adapter.h"
#include "app/prefs.h"
#include "crypto/bytes.h"
#include "crypto/prim.h"
#include "util/detached.h"
#include "util/error.h"

#include <QDateTime>
#include <QPointer>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace tazu {

namespace {

// Used when the stored count is below 1.
constexpr qint64 kDefaultIterations = 60000;
constexpr qint64 kFirstWaitSeconds = 30;
constexpr qint64 kLongestWaitSeconds = 3600;
// The wait stops doubling after this many doublings (and the cap holds before).
constexpr qint64 kMostDoublings = 7;
constexpr qint64 kMaxMs = std::numeric_limits<qint64>::max();
constexpr qint64 kMinMs = std::numeric_limits<qint64>::min();

const QString kEnrolPrompt = QStringLiteral("Входить в Tazu по ");
const QString kUnlockPrompt = QStringLiteral("Разблокировать Tazu");

// Stored numbers are any 64-bit value: sums and differences saturate.
qint64 plus(qint64 a, qint64 b) {
    qint64 sum = 0;
    // An addition overflows only when both operands have the same sign, so the sign of b tells
    // which end was passed.
    return __builtin_add_overflow(a, b, &sum) ? (b > 0 ? kMaxMs : kMinMs) : sum;
}

qint64 minus(qint64 a, qint64 b) {
    qint64 difference = 0;
    // A subtraction overflows only when the signs differ; a negative b means the result was too
    // large.
    return __builtin_sub_overflow(a, b, &difference) ? (b < 0 ? kMaxMs : kMinMs) : difference;
}

qint64 secondsToMs(qint64 seconds) {
    qint64 ms = 0;
    return __builtin_mul_overflow(seconds, qint64(1000), &ms) ? (seconds > 0 ? kMaxMs : kMinMs) : ms;
}

// Standard base64 with padding, strictly; none for anything else or nothing.
std::optional<QByteArray> decoded(const std::optional<QString> &stored) {
    if (!stored) {
        return std::nullopt;
    }
    auto result = QByteArray::fromBase64Encoding(stored->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // An empty result counts as unreadable, so check never compares against an empty digest.
    if (!result || result.decoded.isEmpty()) {
        return std::nullopt;
    }
    return std::move(result.decoded);
}

QString encoded(const QByteArray &bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

void printBioError(const std::exception &error) {
    const auto *own = dynamic_cast<const TazuError *>(&error);
    std::fprintf(stderr, "биометрия: %s\n", own ? qUtf8Printable(own->message()) : error.what());
}

} // namespace

// _locked is computed from _prefs through hasCode(), so _prefs must stay declared before _locked
// in the class. The probe starts in the body, when all members exist; until it delivers a label,
// bioEnabled() is false.
AppLock::AppLock(Prefs &prefs, AppLifecycle &lifecycle, Clock clock, std::unique_ptr<BiometricAdapter> bio)
    : _prefs(prefs), _lifecycle(lifecycle), _clock(std::move(clock)), _bio(std::move(bio)), _locked(hasCode()) {
    connect(&_lifecycle, &AppLifecycle::changed, this, &AppLock::_lifecycleChanged);
    startDetached(_probe(), QStringLiteral("биометрия"));
}

// Defined here because the header only forward-declares BiometricAdapter, and unique_ptr needs the
// complete type to delete it.
AppLock::~AppLock() = default;

qint64 AppLock::wallClock() {
    return QDateTime::currentMSecsSinceEpoch();
}

bool AppLock::hasCode() const {
    return _prefs.lockHash().has_value();
}

// Four misses are free. The fifth earns 30 seconds, the sixth 60, the eleventh 1920; the twelfth
// would give 30 << 7 = 3840 and is capped at 3600. Limiting the shift keeps it valid for any miss
// count.
std::chrono::seconds AppLock::waitAfter(qint64 misses) {
    if (misses <= kFreeMisses) {
        return std::chrono::seconds(0);
    }
    const qint64 doublings = std::min(misses - kFreeMisses - 1, kMostDoublings);
    return std::chrono::seconds(std::min(kLongestWaitSeconds, kFirstWaitSeconds << doublings));
}

// A stored end of 0 lies in the past for a normal clock and so means no wait.
std::chrono::milliseconds AppLock::waitLeft() const {
    const qint64 left = minus(_prefs.lockUntil(), _clock());
    return std::chrono::milliseconds(left < 1 ? 0 : left);
}

std::chrono::seconds AppLock::autoLock() const {
    return std::chrono::seconds(_prefs.lockAfter());
}

void AppLock::setAutoLock(std::chrono::seconds after) {
    _prefs.setLockAfter(after.count());
    emit changed();
}

bool AppLock::bioEnabled() const {
    return hasCode() && _prefs.lockBio() && _bioLabel.has_value();
}

// setCode and check both take the count from here. A digest matches only under the count it was
// made with, so changing the stored value or the default invalidates existing codes.
qint64 AppLock::_iterations() const {
    // A count the derivation refuses would lock the user out for good.
    const qint64 stored = _prefs.lockIterations();
    return stored < 1 ? kDefaultIterations : stored;
}

// After the await only locals of the coroutine are used, so this needs no QPointer of its own. A
// failed derivation reads as a wrong code, which unlock then counts as a miss.
QCoro::Task<bool> AppLock::check(QString code) {
    const std::optional<QString> hash = _prefs.lockHash();
    if (!hash) {
        co_return true;
    }
    // With a code set, anything unreadable in its record keeps the lock shut;
    // the forgotten-code way out still frees the user.
    const std::optional<QByteArray> salt = decoded(_prefs.lockSalt());
    const std::optional<QByteArray> stored = decoded(hash);
    if (!salt || !stored) {
        co_return false;
    }
    QByteArray secret = utf8Bytes(code);
    QByteArray derived;
    try {
        derived = co_await Prim::pbkdf2(std::move(secret), *salt, _iterations());
    } catch (const std::exception &) {
        co_return false;
    }
    co_return derived.size() == stored->size() && bytesEqual(derived, *stored);
}

QCoro::Task<bool> AppLock::unlock(QString code) {
    if (waitLeft().count() > 0) {
        co_return false;
    }
    const QPointer<AppLock> self(this);
    const bool match = co_await check(std::move(code));
    // With the object gone, the attempt is neither counted nor allowed to open anything.
    if (!self) {
        co_return false;
    }
    if (match) {
        _opened();
        co_return true;
    }
    // A negative stored count is treated as zero; otherwise it would add free attempts.
    const qint64 misses = plus(std::max<qint64>(0, _prefs.lockFails()), 1);
    _prefs.setLockFails(misses);
    if (misses > kFreeMisses) {
        const qint64 waitMs = secondsToMs(waitAfter(misses).count());
        // The clock is read after the derivation, so the wait runs from the moment the miss is
        // known: a fifth miss at time t stores t + 30000.
        _prefs.setLockUntil(plus(_clock(), waitMs));
    }
    emit changed();
    co_return false;
}

QCoro::Task<bool> AppLock::unlockWithBio() {
    if (!bioEnabled()) {
        co_return false;
    }
    const QPointer<AppLock> self(this);
    bool confirmed = false;
    try {
        confirmed = co_await _bio->verify(kUnlockPrompt);
    } catch (const std::exception &error) {
        // An exception leaves confirmed false, so a failed prompt ends like a refusal and is not
        // counted as a miss.
        printBioError(error);
    }
    if (!self) {
        co_return false;
    }
    if (confirmed) {
        _opened();
    }
    co_return confirmed;
}

// Nothing is written until the derivation has succeeded. If it throws, the exception reaches the
// awaiting caller and the previous code stays in force. Each call draws a new salt, so setting the
// same code again stores a different digest.
QCoro::Task<void> AppLock::setCode(QString code) {
    const QPointer<AppLock> self(this);
    const QByteArray salt = randomBytes(kSaltBytes);
    QByteArray secret = utf8Bytes(code);
    const QByteArray digest = co_await Prim::pbkdf2(std::move(secret), salt, _iterations());
    if (!self) {
        co_return;
    }
    _prefs.setLockSalt(encoded(salt));
    _prefs.setLockHash(encoded(digest));
    _opened();
}

// Once the hash is gone hasCode() is false; _opened then opens the lock and sends the one
// changed() for the whole step.
void AppLock::disable() {
    _prefs.setLockHash(std::nullopt);
    _prefs.setLockSalt(std::nullopt);
    _prefs.setLockBio(false);
    _prefs.setLockCredential(std::nullopt);
    _opened();
}

void AppLock::lockNow() {
    if (_locked || !hasCode()) {
        return;
    }
    _locked = true;
    emit changed();
}

QCoro::Task<bool> AppLock::enableBio() {
    if (!_bioLabel) {
        co_return false;
    }
    // Built before the first await, while the label is known to be present.
    const QString prompt = kEnrolPrompt + *_bioLabel;
    const QPointer<AppLock> self(this);
    try {
        const std::optional<QString> credential = co_await _bio->enroll();
        if (!self || !credential) {
            co_return false;
        }
        // A non-empty credential is stored and enough by itself. An empty one proves nothing, so
        // the user must also confirm once before biometrics are turned on.
        if (!credential->isEmpty()) {
            _prefs.setLockCredential(*credential);
        } else {
            const bool confirmed = co_await _bio->verify(prompt);
            if (!confirmed || !self) {
                co_return false;
            }
        }
    } catch (const std::exception &error) {
        printBioError(error);
        co_return false;
    }
    _prefs.setLockBio(true);
    emit changed();
    co_return true;
}

void AppLock::disableBio() {
    _prefs.setLockBio(false);
    _prefs.setLockCredential(std::nullopt);
    emit changed();
}

// The signal comes last so that listeners see the misses, the wait and the flag already reset.
void AppLock::_opened() {
    _prefs.setLockFails(0);
    _prefs.setLockUntil(0);
    _locked = false;
    emit changed();
}

void AppLock::_lifecycleChanged() {
    if (!hasCode()) {
        return;
    }
    const qint64 now = _clock();
    if (!_lifecycle.resumed()) {
        // The first departure counts; later states away do not move it.
        if (!_leftAt) {
            _leftAt = now;
        }
        return;
    }
    // Taken and cleared even when already locked, so the next departure starts a new measurement.
    // The lock closes on return, not while away: with 60 seconds set, leaving at 1000000 ms and
    // returning at 1060000 ms locks, because the limit itself counts.
    const std::optional<qint64> leftAt = std::exchange(_leftAt, std::nullopt);
    if (leftAt && !_locked && minus(now, *leftAt) >= secondsToMs(autoLock().count())) {
        _locked = true;
        emit changed();
    }
}

QCoro::Task<void> AppLock::_probe() {
    const QPointer<AppLock> self(this);
    std::optional<QString> label;
    try {
        label = co_await _bio->biometricLabel();
    } catch (const std::exception &error) {
        printBioError(error);
    }
    // changed() is sent even when no label was found or the query failed.
    if (self) {
        _bioLabel = std::move(label);
        emit changed();
    }
}

} // namespace tazu
