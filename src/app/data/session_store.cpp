#include "app/data/session_store.h"

#include "app/data/secure_store.h"
#include "util/error.h"

namespace tazu {

namespace {

const QString kSessionKey = QStringLiteral("tazu.session.v1");
const QString kUnavailable = QStringLiteral("Защищённое хранилище недоступно");
const QString kClosed = QStringLiteral("Сеанс уже закрыт");

} // namespace

QCoro::Task<std::optional<SavedSession>> SessionStore::load() {
    const std::shared_ptr<const bool> alive = _alive.watch();
    std::optional<QString> text;
    try {
        text = co_await _store.read(kSessionKey);
    } catch (const std::exception &) {
        // Unreadable: the copy in memory, if any, serves instead.
    }
    if (!*alive) {
        throw StateError(kClosed);
    }
    if (text) {
        try {
            co_return SavedSession::fromJson(J::decode(*text));
        } catch (const std::exception &) {
            // Damaged: likewise.
        }
    }
    // A copy: QCoro moves from an lvalue given to co_return.
    co_return std::optional<SavedSession>(_memory);
}

QCoro::Task<void> SessionStore::save(SavedSession session) {
    _memory = session;
    try {
        co_await _store.write(kSessionKey, QString::fromUtf8(jsonText(session.toJson())));
    } catch (const std::exception &error) {
        printStoreFailure(kUnavailable, error);
    }
}

QCoro::Task<void> SessionStore::clear() {
    _memory.reset();
    try {
        co_await _store.remove(kSessionKey);
    } catch (const std::exception &) {
        // Nothing to do: the entry stays until the next save replaces it.
    }
}

} // namespace tazu
