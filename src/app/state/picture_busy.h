#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <optional>

namespace tazu {

// Progress and last error of an avatar or cover upload. It lives with the
// client, so the state survives the profile screens that show it.
class PictureBusy final : public QObject {
    Q_OBJECT

public:
    explicit PictureBusy(std::chrono::milliseconds messageTime = std::chrono::seconds(6));

    // The running upload's text; none when idle.
    [[nodiscard]] const std::optional<QString> &label() const { return _label; }
    // 0 to 1, or -1 when unknown or idle.
    [[nodiscard]] double progress() const { return _progress; }
    // The last failure's text, shown for a few seconds.
    [[nodiscard]] const std::optional<QString> &message() const { return _message; }

    void start(const QString &label);
    // Steps under 0.02 are not worth a repaint; the first and the final value always are.
    void setProgress(double value);
    void finish();
    void fail(const QString &message);

signals:
    void changed();

private:
    std::optional<QString> _label;
    double _progress = -1;
    std::optional<QString> _message;
    QTimer _timer;
};

} // namespace tazu
