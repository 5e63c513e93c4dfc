#pragma once

#include "protocol/me_dto.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace tazu {

class Api;
class Realtime;

// What the account's models read of the signed-in state. The client root
// implements it and outlives every model it hands it to.
class AccountContext {
public:
    // The REST client of the current server, or the StateError "Нет соединения с сервером".
    [[nodiscard]] virtual Api &api() const = 0;
    [[nodiscard]] virtual Api *currentApi() const = 0;
    [[nodiscard]] virtual Realtime *realtime() const = 0;
    [[nodiscard]] virtual const QString &server() const = 0;
    [[nodiscard]] virtual const std::optional<MeDto> &me() const = 0;
    // The signed-in user's id, 0 while none is known.
    [[nodiscard]] qint64 signedInId() const { return me() ? me()->user.id : 0; }
    virtual void setMe(MeDto me) = 0;
    // Raised whenever the local state is reset: work begun under an older
    // value belongs to an account that is gone.
    [[nodiscard]] virtual qint64 generation() const = 0;

protected:
    AccountContext() = default;
    ~AccountContext() = default;
    AccountContext(const AccountContext &) = delete;
    AccountContext &operator=(const AccountContext &) = delete;
};

} // namespace tazu
