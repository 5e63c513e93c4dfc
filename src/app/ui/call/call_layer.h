#pragma once

#include <QPointer>
#include <QWidget>

namespace tazu {

class CallBar;
class CallScreen;
class CallViewHost;
class Providers;

// Holds a route's content and puts a live call round it: the thin bar
// above it while the call is minimised, else the call screen over it. The
// content is made once and keeps its state across all three; while the
// screen shows, the keyboard cannot reach it, and the screen coming up
// closes the app's menus and tooltips.
class CallLayer final : public QWidget {
    Q_OBJECT

public:
    // Over the program's call manager.
    CallLayer(Providers &providers, QWidget *child, QWidget *parent = nullptr);
    // Over any host; the host must outlive the layer.
    CallLayer(CallViewHost &host, Providers &providers, QWidget *child, QWidget *parent = nullptr);
    ~CallLayer() override;

    [[nodiscard]] QWidget *child() const { return _child; }
    // What shows now: null when not.
    [[nodiscard]] CallScreen *screen() const;
    [[nodiscard]] CallBar *bar() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _update();
    void _arrange();
    void _dismissMenus();

    CallViewHost &_host;
    Providers &_providers;
    QWidget *_child;
    QPointer<CallScreen> _screen;
    QPointer<CallBar> _bar;
    // The call the screen and bar were made for.
    QString _callId;
};

} // namespace tazu
