#pragma once

#include <QObject>
#include <QPointer>

class QTimer;
class QWidget;

namespace tazu {

// Shows the tooltip of any widget in the theme's tooltip style, 600 ms
// after the pointer comes to rest on it, in place of the platform's. It
// closes as its widget is hidden or disabled.
class TooltipFilter final : public QObject {
    Q_OBJECT

public:
    explicit TooltipFilter(QObject *parent = nullptr);
    ~TooltipFilter() override;

    // The tooltip on screen, if any.
    [[nodiscard]] QWidget *bubble() const { return _bubble; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _arm(QWidget *widget);
    void _hide();
    void _show();

    QTimer *_timer;
    QPointer<QWidget> _target;
    QString _text;
    QPointer<QWidget> _bubble;
};

} // namespace tazu
