#pragma once

#include <QString>

#include <functional>

namespace tazu {

struct UserPublic;

// Times and counts as the screens show them, in Russian and the device's
// local time zone. Instants are milliseconds since the epoch; any value is
// taken, one beyond what a date can hold is moved to the nearest that can.
class Fmt final {
public:
    // Now, in milliseconds since the epoch.
    using Clock = std::function<qint64()>;

    Fmt() = delete;

    // Tests fix the time; an empty clock is the system's.
    static void setClock(Clock clock);

    // "09:05".
    [[nodiscard]] static QString time(qint64 ms);
    [[nodiscard]] static bool sameDay(qint64 a, qint64 b);
    // The local calendar day of an instant, as a Julian day number.
    [[nodiscard]] static qint64 localDay(qint64 ms);
    // That day and the instants it runs between, start included.
    struct DaySpan {
        qint64 day = 0;
        qint64 start = 0;
        qint64 end = 0;
    };
    [[nodiscard]] static DaySpan daySpan(qint64 ms);
    // "Сегодня", "Вчера", "5 марта" or "5 марта 2024".
    [[nodiscard]] static QString dayHeader(qint64 ms);
    // A chat row's stamp: the time today, the weekday within six days, else the date.
    [[nodiscard]] static QString listStamp(qint64 ms);
    [[nodiscard]] static QString messageTime(qint64 ms, bool twelveHour, bool seconds);
    // The line under a person's name; while the client cannot know it (`known` false), that it is connecting.
    [[nodiscard]] static QString presence(const UserPublic &user, bool known = true);
    // "3 участника".
    [[nodiscard]] static QString members(qint64 n);
    // The number and the word form the Russian plural rule picks for it.
    [[nodiscard]] static QString plural(qint64 n, const QString &one, const QString &few, const QString &many);
};

} // namespace tazu
