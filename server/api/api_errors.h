#pragma once

#include "protocol/api_error.h"

namespace tazu::server::errors {

// The refusals of the server, with their codes and Russian texts. A 401 is
// only ever a bad or revoked token: the client signs out on any 401.
[[nodiscard]] ApiError unauthorized();
[[nodiscard]] ApiError badCredentials();
[[nodiscard]] ApiError badCode();
[[nodiscard]] ApiError badRequest(const QString &message);
// "Неверный запрос: <key>".
[[nodiscard]] ApiError badField(const QString &key);
[[nodiscard]] ApiError forbidden(const QString &message);
[[nodiscard]] ApiError notFound();
[[nodiscard]] ApiError notFound(const QString &message);
[[nodiscard]] ApiError conflict(const QString &message);
// A version that moved on since the client read it.
[[nodiscard]] ApiError staleVersion();
[[nodiscard]] ApiError tooLarge();
[[nodiscard]] ApiError serverError();

} // namespace tazu::server::errors
