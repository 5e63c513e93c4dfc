#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace tazu {

// A slash command typed into a composer that goes to the server instead of the chat.
enum class ServerCommand {
    help,
    memory,
    clear,
};

// The whole local days a "/clear" command names: `from` is the start of the
// first day, `until` the start of the day after the last one.
struct ClearPeriod final {
    QDateTime from;
    QDateTime until;
};

// The command the first word of `text` names, ignoring letter case; none for anything else.
[[nodiscard]] std::optional<ServerCommand> serverCommand(const QString &text);

// The period of a "/clear" command written with two dates (day.month.year or
// year-month-day); none when it is not one or a date does not exist.
[[nodiscard]] std::optional<ClearPeriod> clearPeriod(const QString &text);

} // namespace tazu
