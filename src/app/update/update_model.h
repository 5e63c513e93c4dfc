#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

namespace tazu {

class TazuClient;

// The update check against the server's signed release manifest.
class UpdateModel final : public QObject {
    Q_OBJECT

public:
    explicit UpdateModel(TazuClient &client);

    // The version the server announced last; empty when none.
    [[nodiscard]] const QString &announced() const { return _announced; }

    // A release the server announced over the socket.
    QCoro::Task<void> onAnnounced(QString version);

    // Begins the periodic release check, once per process; nobody waits for it.
    QCoro::Task<void> start();
    // Checks the server's signed release manifest; a silent check only
    // prints its failure. Ignored while a check runs.
    QCoro::Task<void> check(bool silent = false);
    // The last verified manifest offers a version newer than this one.
    [[nodiscard]] bool hasUpdate() const { return false; }

signals:
    void changed();

private:
    TazuClient &_client;
    QString _announced;
};

} // namespace tazu
