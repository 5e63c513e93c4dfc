/*
 * Asks the account's server for media usage and turns the JSON answer into a checked struct. Only
 * a FormatError raised while reading the answer becomes none; whatever the request itself throws
 * leaves load() for the caller.
 */
#include "app/state/media_usage.h"

#include "app/net/api.h"
#include "app/account/account_context.h"
#include "protocol/j.h"
#include "util/error.h"

namespace tazu {

std::optional<MediaUsage> readMediaUsage(const J &answer) {
    try {
        MediaUsage usage;
        usage.used = answer.integer("used");
        usage.limit = answer.integer("limit");
        // No value here reads as 0, which stands for no fixed term.
        usage.retentionDays = answer.intOrNull("retentionDays").value_or(0);
        if (usage.used < 0 || usage.limit < 0) {
            return std::nullopt;
        }
        return usage;
    } catch (const FormatError &) {
        return std::nullopt;
    }
}

QCoro::Task<std::optional<MediaUsage>> ServerMediaUsage::load() {
    const J answer = co_await _account.api().get(QStringLiteral("/api/media/usage"));
    co_return readMediaUsage(answer);
}

} // namespace tazu
