#include "app/ui/call/call_layer.h"

#include <QVBoxLayout>

namespace tazu {

CallLayer::CallLayer(CallManager &calls, QWidget *child, QWidget *parent)
    : QWidget(parent), _calls(calls), _child(child) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(child);
}

} // namespace tazu
