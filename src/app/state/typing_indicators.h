#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <optional>

namespace tazu {

class AccountContext;

struct TypingTimings {
    // At most one typing frame per chat this often, however fast the user types.
    std::chrono::milliseconds throttle{std::chrono::seconds(3)};
    // How long a received frame shows its typist.
    std::chrono::milliseconds expiry{std::chrono::seconds(6)};
    // How often expired indicators are dropped while any exists.
    std::chrono::milliseconds prune{std::chrono::seconds(1)};
};

// Who types in a chat: the latest typist only.
struct TypingInfo {
    qint64 userId = 0;
    // The frame's kind of activity, "text" when it named none.
    QString kind;
    std::chrono::steady_clock::time_point until;
};

// Typing in both directions: the frames this device sends while the user
// types, and the indicators other users' frames raise.
class TypingIndicators final : public QObject {
    Q_OBJECT

public:
    explicit TypingIndicators(AccountContext &account, TypingTimings timings = {});

    // Fire and forget over the realtime socket; never fails.
    void sendTyping(qint64 chatId);
    // A received typing frame; kind "cancel" removes the chat's indicator.
    void onTyping(qint64 chatId, qint64 userId, const QString &kind);
    // None once the indicator expired, even before it is pruned.
    [[nodiscard]] std::optional<TypingInfo> typingIn(qint64 chatId) const;
    // A message from another user or the chat going away; the caller notifies.
    void remove(qint64 chatId);
    // The account is changing; the caller notifies.
    void clear();

signals:
    void changed();

private:
    void _prune();

    AccountContext &_account;
    TypingTimings _timings;
    QHash<qint64, TypingInfo> _typing;
    // When this device last sent a typing frame for each chat.
    QHash<qint64, std::chrono::steady_clock::time_point> _typingSent;
    QTimer _typingTimer;
};

} // namespace tazu
