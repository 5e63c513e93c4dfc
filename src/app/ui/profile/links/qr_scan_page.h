#pragma once

#include "util/completer.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace tazu {

class AppBar;
class TextLabel;

// The full-window page that reads a QR code. It answers the first decoded
// text that `accept` takes, or none once it is left. This build has no
// camera source, so the page says the camera cannot be used.
class QrScanPage final : public QWidget {
    Q_OBJECT

public:
    using Accept = std::function<bool(const QString &text)>;

    static const QString kUnavailable;
    static const QString kNoCameraSource;

    QrScanPage(const QString &title, Accept accept, QWidget *parent = nullptr);
    ~QrScanPage() override;

    // The accepted text, or none once the page is gone without one.
    [[nodiscard]] Completer<std::optional<QString>>::Awaiter answer() const { return _answer.future(); }
    // A text decoded from a frame: closes the page with it when `accept` takes it.
    void offer(const QString &text);

    [[nodiscard]] const AppBar &bar() const { return *_bar; }
    [[nodiscard]] const TextLabel &message() const { return *_message; }

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void _leave();

    AppBar *_bar;
    TextLabel *_message;
    Accept _accept;
    Completer<std::optional<QString>> _answer;
};

} // namespace tazu
