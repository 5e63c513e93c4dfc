#pragma once

#include "app/data/secure_store.h"

#include <QCoroTimer>
#include <QMap>

#include <chrono>

namespace tazu::test {

// An in-memory secure store whose operations can be made to fail.
class FakeSecureStore final : public SecureStore {
public:
    FakeSecureStore() = default;
    // With no delay every answer is ready at once, for tight loops such as a fuzzer's.
    explicit FakeSecureStore(std::chrono::milliseconds delay) : _delay(delay) {}

    QCoro::Task<std::optional<QString>> read(QString key) override {
        co_await pause();
        if (failReads) {
            throw SecureStoreError(QStringLiteral("хранилище заперто"));
        }
        co_return entries.contains(key) ? std::optional<QString>(entries.value(key)) : std::nullopt;
    }

    QCoro::Task<void> write(QString key, QString value) override {
        co_await pause();
        if (failWrites) {
            throw SecureStoreError(QStringLiteral("хранилище заперто"));
        }
        ++writes;
        entries.insert(key, value);
        co_return;
    }

    QCoro::Task<void> remove(QString key) override {
        if (failWrites) {
            throw SecureStoreError(QStringLiteral("хранилище заперто"));
        }
        entries.remove(key);
        co_return;
    }

    // Like the real store, answers come later, from the event loop.
    QCoro::Task<void> pause() {
        if (_delay.count() > 0) {
            co_await QCoro::sleepFor(_delay);
        }
    }

    QMap<QString, QString> entries;
    bool failReads = false;
    bool failWrites = false;
    int writes = 0;

private:
    std::chrono::milliseconds _delay{1};
};

} // namespace tazu::test
