#pragma once

#include "app/state/user_blob.h"

#include <QCoroTask>
#include <QObject>

namespace tazu {

class TazuClient;

// The user's personal stickers, kept on the server in the sealed user blob
// "stickers".
class StickersModel final : public QObject {
    Q_OBJECT

public:
    explicit StickersModel(TazuClient &client);

    // Set after the first load attempt, successful or not.
    [[nodiscard]] bool loaded() const { return _loaded; }

    // Never fails: a failure is printed and the previous list stays.
    QCoro::Task<void> load();
    void clear();

signals:
    void changed();

private:
    TazuClient &_client;
    UserBlob _blob;
    bool _loaded = false;
};

} // namespace tazu
