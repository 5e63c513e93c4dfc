#pragma once

#include "protocol/user_public.h"

#include <QCoroTask>
#include <QList>

#include <functional>

class QWidget;

namespace tazu {

class Dialog;
class Providers;

// The dialog "Добавить в группу" over `host`'s window, not yet presented:
// the candidates in a picker with a choice of its own. "Добавить" stays
// off until someone is chosen; it hands the chosen to `onAdd` in list order.
[[nodiscard]] Dialog *addMembersDialog(QWidget &host, Providers &providers, QList<UserPublic> candidates,
                                       std::function<void(QList<UserPublic>)> onAdd);

// Presents that dialog and waits: the chosen candidates, empty when cancelled.
QCoro::Task<QList<UserPublic>> askNewMembers(QWidget &host, Providers &providers, QList<UserPublic> candidates);

} // namespace tazu
