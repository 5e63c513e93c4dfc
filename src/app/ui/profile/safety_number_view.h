#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QLabel;

namespace tazu {

class AppBar;
class Button;
class Navigation;
class Providers;
class QrCode;
class SwitchRow;
class TextLabel;

// The page on which two people compare the safety number of their
// conversation: 60 digits and a QR code, computed once for the peer's
// identity key as it was when the page opened, and the switch that marks
// that key as compared.
class SafetyNumberView final : public QWidget {
    Q_OBJECT

public:
    SafetyNumberView(Providers &providers, Navigation &controller, qint64 userId, QWidget *parent = nullptr);

    // The identity the number was computed for, the number and the QR text;
    // none while computing or after a failure.
    [[nodiscard]] const std::optional<QString> &identity() const { return _identity; }
    [[nodiscard]] const std::optional<QString> &number() const { return _number; }
    [[nodiscard]] const std::optional<QString> &qrText() const { return _qrText; }
    [[nodiscard]] const std::optional<QString> &message() const { return _message; }

    // The parts, for tests.
    [[nodiscard]] AppBar &bar() const { return *_bar; }
    // The groups of digits as shown, row by row.
    [[nodiscard]] QList<QLabel *> digitLabels() const;
    [[nodiscard]] QrCode &qrCode() const { return *_qr; }
    [[nodiscard]] Button &copyButton() const { return *_copy; }
    [[nodiscard]] SwitchRow &verifiedSwitch() const { return *_verified; }
    [[nodiscard]] TextLabel &messageLabel() const { return *_messageLabel; }
    [[nodiscard]] QWidget &spinner() const { return *_spinner; }

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QCoro::Task<void> _load();
    void _fail(const QString &message);
    void _sync();
    void _copyDigits();
    QCoro::Task<void> _setVerified(bool on);
    // Consecutive five-character pieces, the last one shorter when needed.
    [[nodiscard]] static QStringList _grouped(const QString &text);

    Providers &_providers;
    qint64 _userId;
    std::optional<QString> _identity;
    std::optional<QString> _number;
    std::optional<QString> _qrText;
    std::optional<QString> _message;

    AppBar *_bar;
    QWidget *_head;
    QWidget *_avatarSlot;
    TextLabel *_name;
    TextLabel *_explanation;
    TextLabel *_messageLabel;
    QWidget *_spinner;
    QWidget *_shown;
    QWidget *_digits;
    QrCode *_qr;
    Button *_copy;
    SwitchRow *_verified;
    qint64 _avatarFor = -1;
};

} // namespace tazu
