#pragma once

#include <QWidget>

namespace tazu {

class CallIconButton;
class CallText;
class CallViewHost;
struct CallSession;

// The strip of a minimised call above the app: the microphone, the peer's
// name with the status, and hanging up; a press elsewhere opens the screen.
class CallBar final : public QWidget {
    Q_OBJECT

public:
    explicit CallBar(CallViewHost &host, QWidget *parent = nullptr);

    void setSession(const CallSession &session);
    [[nodiscard]] QColor colour() const;
    [[nodiscard]] CallText &label() const { return *_label; }
    [[nodiscard]] CallIconButton &micButton() const { return *_mic; }
    [[nodiscard]] CallIconButton &hangupButton() const { return *_hangup; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _showText();

    CallViewHost &_host;
    CallIconButton *_mic;
    CallText *_label;
    CallIconButton *_hangup;
    bool _active = false;
    QString _name;
    QString _status;
};

} // namespace tazu
