#pragma once

#include "app/state/account_email.h"
#include "app/state/account_sessions.h"
#include "app/state/avatar_history.h"
#include "app/state/media_usage.h"
#include "app/state/read_receipts.h"
#include "app/state/server_admin.h"

namespace tazu {

class AccountContext;

// The account's requests that keep no state of their own, one service per
// endpoint group, all on the current account's server.
class AccountServices final {
public:
    explicit AccountServices(AccountContext &account)
        : _sessions(account), _email(account), _admin(account), _receipts(account), _avatars(account),
          _mediaUsage(account) {}

    [[nodiscard]] AccountSessions &sessions() { return _sessions; }
    [[nodiscard]] AccountEmail &email() { return _email; }
    [[nodiscard]] ServerAdmin &admin() { return _admin; }
    [[nodiscard]] ReadReceipts &readReceipts() { return _receipts; }
    [[nodiscard]] AvatarHistory &avatars() { return _avatars; }
    [[nodiscard]] ServerMediaUsage &mediaUsage() { return _mediaUsage; }

private:
    AccountSessions _sessions;
    AccountEmail _email;
    ServerAdmin _admin;
    ReadReceipts _receipts;
    AvatarHistory _avatars;
    ServerMediaUsage _mediaUsage;
};

} // namespace tazu
