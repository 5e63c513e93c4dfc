#pragma once

#include <QString>

namespace tazu {

// The program's window as the notifications reach it, without widgets.
class WindowControl {
public:
    virtual ~WindowControl() = default;

    // Restores, shows, raises and activates the window.
    virtual void show() = 0;
    virtual void setTitle(const QString &text) = 0;
};

} // namespace tazu
