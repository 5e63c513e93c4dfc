#include "app/state/server_command.h"

#include <QDate>
#include <QRegularExpression>
#include <QStringList>

namespace tazu {

namespace {

constexpr int kFirstYear = 1970;
constexpr int kLastYear = 9999;

const QRegularExpression &clearPattern() {
    static const QRegularExpression pattern(
        QStringLiteral("^/clear\\s+\\[?(\\d{4}-\\d{2}-\\d{2}|\\d{2}\\.\\d{2}\\.\\d{4})"
                       "\\s*(?:-|\u2013|\u2014|\\.\\.|\\s)\\s*"
                       "(\\d{4}-\\d{2}-\\d{2}|\\d{2}\\.\\d{2}\\.\\d{4})\\]?$"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// Dotted dates are day.month.year, hyphenated ones year-month-day.
std::optional<QDate> dateOf(const QString &text) {
    const bool dotted = text.contains(QLatin1Char('.'));
    const QStringList parts = text.split(dotted ? QLatin1Char('.') : QLatin1Char('-'));
    const int year = parts[dotted ? 2 : 0].toInt();
    const int month = parts[1].toInt();
    const int day = parts[dotted ? 0 : 2].toInt();
    if (year < kFirstYear || year > kLastYear) {
        return std::nullopt;
    }
    // QDate refuses a day the month does not have (30 February, 31 April).
    const QDate date(year, month, day);
    if (!date.isValid()) {
        return std::nullopt;
    }
    return date;
}

} // namespace

std::optional<ServerCommand> serverCommand(const QString &text) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QString first = text.trimmed().split(blanks).constFirst().toLower();
    if (first == QLatin1String("/help")) {
        return ServerCommand::help;
    }
    if (first == QLatin1String("/memory")) {
        return ServerCommand::memory;
    }
    if (first == QLatin1String("/clear")) {
        return ServerCommand::clear;
    }
    return std::nullopt;
}

std::optional<ClearPeriod> clearPeriod(const QString &text) {
    const QRegularExpressionMatch match = clearPattern().match(text.trimmed());
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const std::optional<QDate> first = dateOf(match.captured(1));
    const std::optional<QDate> last = dateOf(match.captured(2));
    if (!first || !last || *last < *first) {
        return std::nullopt;
    }
    // Each bound is the start of its local day, found by date rather than by
    // adding 24-hour steps, so a period across a clock change still covers
    // whole days; where a clock change skips midnight, the day starts at the
    // first moment it has.
    return ClearPeriod{first->startOfDay(Qt::LocalTime), last->addDays(1).startOfDay(Qt::LocalTime)};
}

} // namespace tazu
