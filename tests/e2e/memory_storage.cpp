#include "memory_storage.h"

#include "util/error.h"

namespace tazu::test {

std::optional<Json> MemoryStorage::stored() const {
    if (!_stored) {
        return std::nullopt;
    }
    return Json::parse(_stored->cbegin(), _stored->cend());
}

void MemoryStorage::setStored(const std::optional<Json> &map) {
    _stored = map ? std::optional<QByteArray>(jsonText(*map)) : std::nullopt;
}

QCoro::Task<std::optional<Json>> MemoryStorage::load() {
    co_return stored();
}

QCoro::Task<void> MemoryStorage::save(QByteArray text) {
    if (_failing > 0) {
        --_failing;
        throw StateError(QStringLiteral("Нет ключа сейфа"));
    }
    _stored = std::move(text);
    ++_saves;
    co_return;
}

} // namespace tazu::test
