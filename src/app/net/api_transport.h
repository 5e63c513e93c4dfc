#pragma once

#include "e2e/e2e_transport.h"

#include <QPointer>
#include <QString>

#include <optional>

namespace tazu {

class Api;

// The engine's requests over the client's REST client. Bound to the
// session it was made for: once that Api is gone or carries another token,
// every call is refused, so a late upload never goes out under another
// account's name.
class ApiTransport final : public E2eTransport {
public:
    ApiTransport(Api *api, std::optional<QString> token);

    QCoro::Task<J> get(QString path) override;
    QCoro::Task<J> post(QString path, Json body) override;
    QCoro::Task<J> put(QString path, Json body) override;

private:
    [[nodiscard]] Api &_bound() const;

    QPointer<Api> _api;
    const std::optional<QString> _token;
};

} // namespace tazu
