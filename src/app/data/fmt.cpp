#include "app/data/fmt.h"

#include "protocol/user_public.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>

namespace tazu {

namespace {

// The widest instant a date-time value holds, either side of the epoch.
constexpr qint64 kLimitMs = 8'640'000'000'000'000;
constexpr qint64 kDayMs = 86'400'000;
constexpr qint64 kMinuteMs = 60'000;
constexpr qint64 kWeekdayDays = 6;
constexpr int kNoonHour = 12;

const QString kTime = QStringLiteral("HH:mm");
const QString kTimeSeconds = QStringLiteral("HH:mm:ss");
const QString kDate = QStringLiteral("dd.MM.yy");
const QString kDayMonth = QStringLiteral("d MMMM");
const QString kDayMonthYear = QStringLiteral("d MMMM yyyy");
const QString kWeekday = QStringLiteral("ddd");

Fmt::Clock &clock() {
    static Fmt::Clock current;
    return current;
}

const QLocale &russian() {
    static const QLocale locale(QLocale::Russian, QLocale::Russia);
    return locale;
}

qint64 clamped(qint64 ms) {
    return std::clamp(ms, -kLimitMs, kLimitMs);
}

qint64 now() {
    const Fmt::Clock &current = clock();
    return clamped(current ? current() : QDateTime::currentMSecsSinceEpoch());
}

QDateTime dt(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(clamped(ms));
}

QString format(qint64 ms, const QString &pattern) {
    return russian().toString(dt(ms), pattern);
}

QString capitalize(const QString &text) {
    return text.isEmpty() ? text : text.left(1).toUpper() + text.mid(1);
}

bool isYesterday(qint64 ms, qint64 at) {
    return Fmt::sameDay(ms, at - kDayMs);
}

} // namespace

void Fmt::setClock(Clock clock) {
    ::tazu::clock() = std::move(clock);
}

QString Fmt::time(qint64 ms) {
    return format(ms, kTime);
}

bool Fmt::sameDay(qint64 a, qint64 b) {
    return dt(a).date() == dt(b).date();
}

qint64 Fmt::localDay(qint64 ms) {
    return dt(ms).date().toJulianDay();
}

Fmt::DaySpan Fmt::daySpan(qint64 ms) {
    const QDate date = dt(ms).date();
    return {date.toJulianDay(), date.startOfDay().toMSecsSinceEpoch(), date.addDays(1).startOfDay().toMSecsSinceEpoch()};
}

QString Fmt::dayHeader(qint64 ms) {
    const qint64 at = now();
    if (sameDay(ms, at)) {
        return QStringLiteral("Сегодня");
    }
    if (isYesterday(ms, at)) {
        return QStringLiteral("Вчера");
    }
    return format(ms, dt(ms).date().year() == dt(at).date().year() ? kDayMonth : kDayMonthYear);
}

QString Fmt::listStamp(qint64 ms) {
    const qint64 at = now();
    if (sameDay(ms, at)) {
        return time(ms);
    }
    // Both are clamped, so the difference fits; division truncates towards zero.
    if ((at - clamped(ms)) / kDayMs < kWeekdayDays) {
        return capitalize(format(ms, kWeekday));
    }
    return format(ms, kDate);
}

QString Fmt::messageTime(qint64 ms, bool twelveHour, bool seconds) {
    if (!twelveHour) {
        return format(ms, seconds ? kTimeSeconds : kTime);
    }
    const QTime clockTime = dt(ms).time();
    const int hour = clockTime.hour() % kNoonHour;
    QString text = QString::number(hour == 0 ? kNoonHour : hour) + u':' +
                   QStringLiteral("%1").arg(clockTime.minute(), 2, 10, QLatin1Char('0'));
    if (seconds) {
        text += u':' + QStringLiteral("%1").arg(clockTime.second(), 2, 10, QLatin1Char('0'));
    }
    return text + (clockTime.hour() >= kNoonHour ? QStringLiteral(" PM") : QStringLiteral(" AM"));
}

QString Fmt::presence(const UserPublic &user, bool known) {
    if (!known) {
        return QStringLiteral("соединение…");
    }
    if (user.online) {
        return QStringLiteral("в сети");
    }
    if (!user.lastSeenAt) {
        return QStringLiteral("был(а) давно");
    }
    const qint64 seen = clamped(*user.lastSeenAt);
    const qint64 minutes = (now() - seen) / kMinuteMs;
    if (minutes < 1) {
        return QStringLiteral("был(а) только что");
    }
    if (minutes < 60) {
        return QStringLiteral("был(а) ") +
               plural(minutes, QStringLiteral("минуту"), QStringLiteral("минуты"), QStringLiteral("минут")) +
               QStringLiteral(" назад");
    }
    if (sameDay(seen, now())) {
        return QStringLiteral("был(а) в ") + time(seen);
    }
    if (isYesterday(seen, now())) {
        return QStringLiteral("был(а) вчера в ") + time(seen);
    }
    return QStringLiteral("был(а) ") + format(seen, kDate);
}

QString Fmt::members(qint64 n) {
    return plural(n, QStringLiteral("участник"), QStringLiteral("участника"), QStringLiteral("участников"));
}

QString Fmt::plural(qint64 n, const QString &one, const QString &few, const QString &many) {
    const qint64 mod10 = (n % 10 + 10) % 10;
    const qint64 mod100 = (n % 100 + 100) % 100;
    const QString &word = (mod10 == 1 && mod100 != 11)                                     ? one
                          : (mod10 >= 2 && mod10 <= 4 && (mod100 < 12 || mod100 > 14)) ? few
                                                                                        : many;
    return QString::number(n) + u' ' + word;
}

} // namespace tazu
