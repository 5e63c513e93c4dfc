#pragma once

#include <QWidget>

#include <optional>

namespace tazu {

class Notifier;
class TazuClient;
class TextLabel;

// Warns while the device's clock differs from the server's by a minute or more.
class ClockBanner final : public QWidget {
    Q_OBJECT

public:
    explicit ClockBanner(TazuClient &client, QWidget *parent = nullptr);

    // The warning for a skew (local minus server time, ms), or none under a minute.
    [[nodiscard]] static std::optional<QString> textFor(qint64 skew);
    [[nodiscard]] QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _sync();

    TazuClient &_client;
    TextLabel *_label;
};

// Offers to turn notifications on while the desktop has not been asked;
// its cross hides it for as long as the pane lives.
class NotifyBanner final : public QWidget {
    Q_OBJECT

public:
    explicit NotifyBanner(Notifier &notifier, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _sync();

    Notifier &_notifier;
    bool _dismissed = false;
};

} // namespace tazu
