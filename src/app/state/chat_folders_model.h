#pragma once

#include "app/state/user_blob.h"

#include <QCoroTask>
#include <QObject>

namespace tazu {

class TazuClient;

// The user's pinned chats and chat folders, kept on the server in the
// sealed user blob "chats".
class ChatFoldersModel final : public QObject {
    Q_OBJECT

public:
    explicit ChatFoldersModel(TazuClient &client);

    // Never fails: a failure is printed and the previous lists stay.
    QCoro::Task<void> load();
    void clear();

signals:
    void changed();

private:
    TazuClient &_client;
    UserBlob _blob;
};

} // namespace tazu
