/*
 * Builds the server's refusals as ApiError values, each with an HTTP status, a code for programs
 * and a text for people. The functions return the error and leave the throw to the caller.
 * Variants of one refusal go through a shared base function, so their status and code stay the
 * same.
 */
#include "api/api_errors.h"

namespace tazu::server::errors {

ApiError unauthorized() {
    return ApiError(401, QStringLiteral("unauthorized"), QStringLiteral("Сессия закончилась — войдите заново"));
}

// A 403 and not a 401, since a 401 would make the client sign out. The text does not say which of
// the two was wrong.
ApiError badCredentials() {
    return ApiError(403, QStringLiteral("bad_credentials"), QStringLiteral("Неверное имя или пароль"));
}

ApiError badCode() {
    return ApiError(400, QStringLiteral("bad_code"), QStringLiteral("Код неверный или устарел"));
}

ApiError badRequest(const QString &message) {
    return ApiError(400, QStringLiteral("bad_request"), message);
}

ApiError badField(const QString &key) {
    return badRequest(QStringLiteral("Неверный запрос: %1").arg(key));
}

ApiError forbidden(const QString &message) {
    return ApiError(403, QStringLiteral("forbidden"), message);
}

ApiError notFound() {
    return notFound(QStringLiteral("Не найдено"));
}

ApiError notFound(const QString &message) {
    return ApiError(404, QStringLiteral("not_found"), message);
}

ApiError conflict(const QString &message) {
    return ApiError(409, QStringLiteral("conflict"), message);
}

// Carries the same 409 and code as any conflict; only the text differs.
ApiError staleVersion() {
    return conflict(QStringLiteral("Данные изменились на другом устройстве"));
}

ApiError tooLarge() {
    return ApiError(413, QStringLiteral("too_large"), QStringLiteral("Слишком большой запрос"));
}

ApiError serverError() {
    return ApiError(500, QStringLiteral("server_error"), QStringLiteral("Ошибка сервера"));
}

} // namespace tazu::server::errors
