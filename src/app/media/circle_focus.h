#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace tazu {

// The round video that has the sound: the client id of the message last
// given it, or none. One for the whole window; every round video listens
// and falls silent when it names another. Nothing sets it back to none.
class CircleFocus final : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    [[nodiscard]] const std::optional<QString> &value() const { return _value; }
    // Notifies when the value changes.
    void set(const QString &clientId);

signals:
    void changed();

private:
    std::optional<QString> _value;
};

} // namespace tazu
