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

signals:
    void changed();

private:
    TazuClient &_client;
    QString _announced;
};

} // namespace tazu
