#pragma once

#include "protocol/j.h"

#include <QList>
#include <QString>

#include <optional>

namespace tazu {

// One keyword alarm: a person on a server whose messages with a word sound
// loudly whatever the chat's mute and the notification switches. Kept on this
// device only, in the settings key `alarmRules` as a JSON array.
struct AlarmRule final {
    QString server;
    qint64 userId = 0;
    QString keyword;
    // A sound choice of `Sounds`; none sounds the siren.
    std::optional<QString> sound;

    // A stored rule, or none when the value is not one.
    [[nodiscard]] static std::optional<AlarmRule> tryFrom(const Json &value);
    // The stored object: server, userId, keyword, and the sound when set.
    [[nodiscard]] Json toJson() const;

    friend bool operator==(const AlarmRule &, const AlarmRule &) = default;
};

// The stored rules; a broken text gives none and a broken rule is skipped.
[[nodiscard]] QList<AlarmRule> decodeAlarmRules(const QString &text);
[[nodiscard]] QString encodeAlarmRules(const QList<AlarmRule> &rules);
// What is kept when rules are saved: trimmed, no blank keyword, keywords of
// at most 64 characters, at most 20 rules.
[[nodiscard]] QList<AlarmRule> sanitizeAlarmRules(const QList<AlarmRule> &rules);
// A server address as rules compare it: trimmed, no trailing "/", a URL in
// its normal form.
[[nodiscard]] QString normalizeAlarmServer(const QString &text);
// The first rule that a message from `senderId` on `server` sets off.
[[nodiscard]] std::optional<AlarmRule> alarmHit(const QList<AlarmRule> &rules, const QString &server,
                                                qint64 senderId, const QString &text);

} // namespace tazu
