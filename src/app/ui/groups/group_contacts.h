#pragma once

#include "protocol/user_public.h"

#include <QList>
#include <QSet>

namespace tazu {

class ChatsModel;

// The people who can be invited to a group: the peers of direct chats who
// published an identity key (only they can read a sealed group), without
// `except`, sorted by the lower-cased display name in plain character order.
[[nodiscard]] QList<UserPublic> groupContacts(const ChatsModel &chats, const QSet<qint64> &except = {});

} // namespace tazu
