#include "app/state/stickers_model.h"

#include "app/state/tazu_client.h"
#include "util/detached.h"

#include <QPointer>

namespace tazu {

StickersModel::StickersModel(TazuClient &client)
    : _client(client), _blob(client, QStringLiteral("stickers"),
            QStringLiteral("Не удалось сохранить стикеры: их постоянно меняет другое устройство")) {}

QCoro::Task<void> StickersModel::load() {
    QPointer<StickersModel> self(this);
    const qint64 scope = _client.generation();
    try {
        (void)co_await _blob.fetch();
    } catch (...) {
        // A load of an account that is gone fails on purpose; nothing to tell.
        if (self && _client.generation() == scope) {
            reportDetachedFailure(QStringLiteral("мои стикеры"), std::current_exception());
        }
    }
    if (self) {
        _loaded = true;
        emit changed();
    }
}

void StickersModel::clear() {
    _blob.reset();
    _loaded = false;
    emit changed();
}

} // namespace tazu
