#pragma once

#include <QCoroTask>
#include <QWidget>

namespace tazu {

class Button;
class TazuClient;

// The settings' "Выйти": asks first, and only a yes signs out through the server.
class LogoutButton final : public QWidget {
    Q_OBJECT

public:
    explicit LogoutButton(TazuClient &client, QWidget *parent = nullptr);

    [[nodiscard]] Button &button() const { return *_button; }

private:
    QCoro::Task<void> _ask();

    TazuClient &_client;
    Button *_button;
};

} // namespace tazu
