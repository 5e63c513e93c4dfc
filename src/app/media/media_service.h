#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

namespace tazu {

class TazuClient;

// Upload, fetch and cache of the signed-in account's encrypted media.
class MediaService final : public QObject {
    Q_OBJECT

public:
    explicit MediaService(TazuClient &client);

    // Drops every local copy of the media; never fails.
    QCoro::Task<void> forget(QString id);
    // Starts a new account scope.
    void clear();

signals:
    void changed();

private:
    TazuClient &_client;
};

} // namespace tazu
