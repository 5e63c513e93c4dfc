#pragma once

#include <QWidget>

namespace tazu {

class CallManager;

// Holds a route's content; the call bar and the call screen of a live call
// take their places round it.
class CallLayer final : public QWidget {
    Q_OBJECT

public:
    CallLayer(CallManager &calls, QWidget *child, QWidget *parent = nullptr);

    [[nodiscard]] QWidget *child() const { return _child; }

private:
    CallManager &_calls;
    QWidget *_child;
};

} // namespace tazu
