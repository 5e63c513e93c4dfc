#pragma once

#include <QObject>

class QSocketNotifier;

namespace tazu::server {

// Turns SIGTERM and SIGINT into a normal quit of the event loop, so a
// server stopped by its supervisor closes its store and ends cleanly.
// One per process; the handlers stay installed for its life.
class QuitOnSignal final : public QObject {
    Q_OBJECT

public:
    explicit QuitOnSignal(QObject *parent = nullptr);
    ~QuitOnSignal() override;
    QuitOnSignal(const QuitOnSignal &) = delete;
    QuitOnSignal &operator=(const QuitOnSignal &) = delete;

private:
    void _signalled();

    QSocketNotifier *_notifier = nullptr;
};

} // namespace tazu::server
