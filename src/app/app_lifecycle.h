#pragma once

#include <QObject>

namespace tazu {

// Whether the program is in front and active. It follows the application's
// own state; tests set it directly.
class AppLifecycle final : public QObject {
    Q_OBJECT

public:
    explicit AppLifecycle(QObject *parent = nullptr);

    [[nodiscard]] Qt::ApplicationState state() const { return _state; }
    // In front and active.
    [[nodiscard]] bool resumed() const { return _state == Qt::ApplicationActive; }
    void setState(Qt::ApplicationState state);

signals:
    void changed();

private:
    Qt::ApplicationState _state = Qt::ApplicationActive;
};

} // namespace tazu
