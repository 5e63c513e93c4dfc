#pragma once

#include "crypto/account_vault.h"
#include "crypto/message_context.h"
#include "crypto/signal/identity_public.h"
#include "e2e/device_state.h"
#include "e2e/e2e_timings.h"
#include "e2e/opened_key_cache.h"
#include "e2e/own_identity_guard.h"
#include "protocol/device_map.h"
#include "protocol/message_dto.h"
#include "protocol/user_public.h"
#include "util/async_mutex.h"
#include "util/completer.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace tazu {

class E2eStorage;
class E2eTransport;
struct DeviceKeysStatus;

// Milliseconds since the epoch; tests move it to age the signed pre-key.
using E2eClock = std::function<qint64()>;

// The end-to-end engine of one signed-in account on this device. It owns the
// account's device state, publishes this device's pre-keys, seals each
// message key for every device of a chat, opens what arrives, keeps the
// account's history records flowing and tracks every user's identity.
//
// Every operation that reads or changes the device state runs on one chain,
// one after another in call order; a failed one does not stop the chain.
// Network requests that post messages, upload history and report gaps run
// outside it, after the state change they depend on has been saved.
//
// Always held by std::shared_ptr (create()): a running operation keeps the
// engine alive until it ends. shutdown() ends its life for good: the flush
// timer stops and every later operation fails quietly, never touching the
// storage or the server again.
class E2eEngine final : public std::enable_shared_from_this<E2eEngine> {
public:
    // Device id -> session message carrying the payload for that device.
    using Envelopes = QMap<qint64, QByteArray>;
    using IdentityChanged = std::function<void(qint64 userId, bool wasVerified)>;
    // The members of a chat as this client shows them; none for a chat it
    // does not show.
    using Members = std::function<std::optional<QList<qint64>>(qint64 chatId)>;
    // Somebody new receives this device's message keys in a chat: a user new
    // to the chat's fan-out (no devices given), or new devices of a user this
    // device already had sessions with.
    using FanOutGrew = std::function<void(qint64 chatId, qint64 userId, QList<qint64> newDevices)>;

    // A signed pre-key older than this is replaced at the next upkeep.
    static constexpr qint64 signedPreKeyMaxAge = 604800000;
    // Below this many one-time keys on the server, it is topped up to the target.
    static constexpr qint64 oneTimeLow = 30;
    static constexpr qint64 oneTimeTarget = 100;
    static constexpr qsizetype uploadBatch = 200;
    static constexpr qsizetype historyBatch = 500;
    static constexpr qsizetype openedKeysCapacity = 5000;
    static constexpr int deliveryAttempts = 4;

    [[nodiscard]] static std::shared_ptr<E2eEngine> create(qint64 userId, IdentityChanged onIdentityChanged,
                                                           std::shared_ptr<E2eStorage> storage,
                                                           std::shared_ptr<E2eTransport> transport, AccountVault vault,
                                                           E2eTimings timings = {}, E2eClock clock = {});
    ~E2eEngine();
    E2eEngine(const E2eEngine &) = delete;
    E2eEngine &operator=(const E2eEngine &) = delete;

    // --- Start and pre-keys ---
    [[nodiscard]] const AccountVault &vault() const noexcept { return _vault; }
    // Message keys go only to the members this gives, and to the own
    // account's devices; an engine without it (tools, benchmarks) seals for
    // every user of the server's device list.
    void setMembers(Members members) { _members = std::move(members); }
    void setFanOutGrew(FanOutGrew grew) { _fanOutGrew = std::move(grew); }
    // A device state is loaded and the engine was not shut down.
    [[nodiscard]] bool ready() const noexcept { return _state.has_value() && !_closed; }
    // This device's server id.
    [[nodiscard]] qint64 deviceId() const;
    // Loads or creates the device state and brings the server's copy of this
    // device's pre-keys up to date.
    QCoro::Task<void> start();
    // Pre-key upkeep: rotation of the signed pre-key, one-time key top-up.
    QCoro::Task<void> maintain();
    // Stops the flush timer; every later operation fails quietly. Records
    // still queued stay in the saved state and upload at the next start.
    void shutdown();

    // --- Sealing ---
    QCoro::Task<MessageDto> send(qint64 chatId, QString clientId, QList<qint64> mentions, QByteArray body);
    QCoro::Task<MessageDto> edit(QList<qint64> mentions, MessageDto message, QByteArray body);
    // Whether the chat's device list has a device of the user.
    QCoro::Task<bool> reachable(qint64 chatId, qint64 userId);
    void forgetDevices(qint64 chatId) { _chatDevices.remove(chatId); }
    // A peer-signal payload sealed for the user's devices in the chat, or for
    // the one device `deviceId`; an empty map reaches nobody.
    QCoro::Task<Envelopes> sealSignal(qint64 chatId, std::optional<qint64> deviceId, QByteArray payload,
                                      qint64 userId);
    [[nodiscard]] static QByteArray sealReaction(const QByteArray &messageKey, qint64 userId, const QString &emoji);

    // --- Opening ---
    // The message's key, or none when nothing for this device carries one.
    QCoro::Task<std::optional<QByteArray>> messageKey(MessageDto message);
    // The plaintext of the message's body under its key; a body sealed for
    // another chat, sender or message, or changed, throws TazuCryptoException.
    [[nodiscard]] static QByteArray openBody(const QByteArray &messageKey, const MessageDto &message);
    // Uploads queued history records; only fails before a start. Records
    // that did not go up are tried again later with back-off.
    QCoro::Task<void> flushHistory();
    [[nodiscard]] static MessageContext contextOf(const MessageDto &message);
    // Opens a sealed peer signal from that user's device; none when it does not open.
    QCoro::Task<std::optional<QByteArray>> openSignal(qint64 userId, qint64 deviceId, QByteArray data);
    [[nodiscard]] static QString openReaction(const QByteArray &messageKey, qint64 userId, const QByteArray &envelope);

    // --- Identities ---
    QCoro::Task<void> noteProfile(UserPublic user);
    // A verified contact whose identity changed: nothing is sealed for them
    // until the change is acknowledged or the new identity verified.
    [[nodiscard]] bool isHeld(qint64 userId) const;
    [[nodiscard]] bool isVerified(qint64 userId, const std::optional<QString> &identity) const;
    QCoro::Task<void> setVerified(qint64 userId, QString identity, bool verified);
    QCoro::Task<void> acknowledgeIdentity(qint64 userId);
    [[nodiscard]] std::optional<qint64> identityChangedAt(qint64 userId) const;
    QCoro::Task<QString> safetyNumber(qint64 peerUserId, QString peerIdentity);
    QCoro::Task<QByteArray> safetyQr(qint64 peerUserId, QString peerIdentity);

    [[nodiscard]] static QByteArray _reactionKey(const QByteArray &messageKey, qint64 userId);

private:
    // Sends the request of one delivery attempt with the envelopes of that attempt.
    using Post = std::function<QCoro::Task<J>(const Envelopes &)>;

    E2eEngine(qint64 userId, IdentityChanged onIdentityChanged, std::shared_ptr<E2eStorage> storage,
              std::shared_ptr<E2eTransport> transport, AccountVault vault, E2eTimings timings, E2eClock clock);

    // Runs `action` (a callable giving a task) on the operation chain.
    template<typename Action>
    auto _locked(Action action) {
        return _chain.run(std::move(action));
    }
    [[nodiscard]] DeviceState &_s();
    [[nodiscard]] qint64 _now() const;
    QCoro::Task<void> _save();

    // The transport, refused once the engine is shut down.
    QCoro::Task<J> _get(QString path);
    QCoro::Task<J> _post(QString path, Json body);
    QCoro::Task<J> _put(QString path, Json body);

    // Start and upkeep (chain actions).
    QCoro::Task<void> _start();
    QCoro::Task<void> _maintainNow();
    QCoro::Task<void> _maintain(DeviceKeysStatus status);
    QCoro::Task<void> _upload(QList<OneTimePreKey> oneTimeKeys, bool withSignedPreKey, bool replace = false);

    // Sealing.
    QCoro::Task<MessageDto> _sendSealed(qint64 chatId, QByteArray key, QByteArray payload, Post post);
    QCoro::Task<J> _deliver(qint64 chatId, QByteArray payload, Post post);
    // The envelopes of one attempt; none while a held contact is among the targets.
    QCoro::Task<std::optional<Envelopes>> _sealForChat(qint64 chatId, QByteArray payload);
    // The devices of users the client shows as members, and the own ones.
    [[nodiscard]] DeviceMap _shownMembersOnly(qint64 chatId, DeviceMap devices) const;
    // Completes when a held contact may have been released.
    QCoro::Task<void> _untilReleased();
    void _release();
    // The current sessions with these devices are kept for reading only.
    QCoro::Task<void> _retireSessions(QSet<qint64> devices);
    QCoro::Task<DeviceMap> _devicesOf(qint64 chatId);
    // For a message: none, and nothing sealed, while a target user is held,
    // and who is new to the chat is told. A signal leaves held users out.
    QCoro::Task<std::optional<Envelopes>> _fanOut(qint64 chatId, DeviceMap targets, QByteArray payload,
                                                  bool forMessage = true);
    // Tells who receives keys in the chat for the first time.
    void _noteFanOut(qint64 chatId, const DeviceMap &targets, const QSet<QString> &newRecords);
    QCoro::Task<void> _startSessions(qint64 userId, QList<qint64> deviceIds);
    QCoro::Task<QList<qint64>> _signalTargets(qint64 chatId, qint64 userId, std::optional<qint64> deviceId);
    QCoro::Task<Envelopes> _sealSignal(qint64 chatId, std::optional<qint64> deviceId, QByteArray payload,
                                       qint64 userId);
    [[nodiscard]] static QSet<qint64> _deviceIds(const Json *value);

    // Opening.
    void _remember(const MessageDto &message, const QByteArray &key);
    [[nodiscard]] static QString _cacheId(const MessageDto &message);
    QCoro::Task<std::optional<QByteArray>> _openEnvelope(MessageDto message);
    QCoro::Task<std::optional<QByteArray>> _openSignal(qint64 userId, qint64 deviceId, QByteArray data);
    [[nodiscard]] QByteArray _decryptFrom(qint64 userId, qint64 deviceId, const QByteArray &data);
    // Starts the flush timer, or brings a pending flush forward to `delay`.
    void _scheduleFlush(std::chrono::milliseconds delay);
    // After a flush: a failure schedules the next try with back-off.
    void _afterFlush(bool failed);
    QCoro::Task<QMap<qint64, QList<DeviceState::QueuedHistory>>> _historySnapshot();
    QCoro::Task<bool> _uploadHistory(qint64 chatId, QList<DeviceState::QueuedHistory> records);
    QCoro::Task<void> _dequeueHistory(qint64 chatId, QSet<qint64> messageIds);

    // Gap reports.
    QCoro::Task<std::optional<QByteArray>> _withGapReport(QCoro::Task<std::optional<QByteArray>> operation);
    QCoro::Task<void> _reportNoSession(qint64 deviceId);

    // Identities (chain actions).
    // True when the user's identity was seen to change. Another identity of
    // the own account fails with a crypto error.
    bool _noteIdentity(qint64 userId, const IdentityPublic &identity);
    QCoro::Task<void> _noteProfile(UserPublic user);
    QCoro::Task<void> _setVerified(qint64 userId, QString identity, bool verified);
    QCoro::Task<void> _acknowledgeIdentity(qint64 userId);

    const qint64 _userId;
    const IdentityChanged _onIdentityChanged;
    Members _members;
    FanOutGrew _fanOutGrew;
    const std::shared_ptr<E2eStorage> _storage;
    const std::shared_ptr<E2eTransport> _transport;
    const AccountVault _vault;
    const IdentityPublic _ownPublic;
    const E2eTimings _timings;
    const E2eClock _clock;

    std::optional<DeviceState> _state;
    AsyncMutex _chain;
    // Chat id -> its members' devices, as the server last listed them.
    QHash<qint64, DeviceMap> _chatDevices;
    OpenedKeyCache _openedKeys{openedKeysCapacity};
    std::unique_ptr<QTimer> _flushTimer;
    std::chrono::milliseconds _historyRetry;
    // Devices whose message found no session, in the order noted, until reported.
    QList<qint64> _noSession;
    QSet<qint64> _reported;
    // Chat id -> users sealed for there since the engine started.
    QHash<qint64, QSet<qint64>> _fannedUsers;
    OwnIdentityGuard _ownGuard;
    // Completed, and replaced, whenever a held contact may be released.
    Completer<> _released;
    bool _closed = false;
};

} // namespace tazu
