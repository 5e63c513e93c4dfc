#pragma once

#include <QCoroTask>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <chrono>

class QLocalServer;

namespace tazu {

struct TabGuardTimings {
    // How often a waiting copy tries the lock.
    std::chrono::milliseconds poll{100};
    // How long it waits for the running copy to let go.
    std::chrono::milliseconds takeOver{15000};
};

// Lets one copy of the program at a time use this user's settings, whose
// end-to-end device state two copies would both advance and overwrite.
// The copy that holds the lock file in the data directory runs and answers
// on a local socket; another copy can ask it to quit and take its place.
class TabGuard final : public QObject {
    Q_OBJECT

public:
    using Timings = TabGuardTimings;

    explicit TabGuard(const QString &dataDir, Timings timings = {}, QObject *parent = nullptr);
    ~TabGuard() override;

    // True when this process may run the program: the lock was free, or
    // left behind by a copy that is gone.
    QCoro::Task<bool> acquire();
    // Asks the running copy to quit and waits for its lock; false when it
    // was not freed in time.
    QCoro::Task<bool> takeOver();
    [[nodiscard]] bool held() const { return _lock.isLocked(); }
    [[nodiscard]] const QString &socketName() const { return _name; }

signals:
    // Another copy asked this one to quit.
    void quitRequested();

private:
    bool _tryLock();
    void _listen();
    void _onConnection();

    QLockFile _lock;
    QString _name;
    Timings _timings;
    QLocalServer *_server = nullptr;
};

} // namespace tazu
