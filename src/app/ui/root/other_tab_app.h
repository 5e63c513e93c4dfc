#pragma once

#include "app/ui/kit/theme_manager.h"

#include <QCoroTask>
#include <QWidget>

namespace tazu {

class Button;
class TabGuard;

// The whole interface of a copy started while another one runs: why only
// one may run, and a button that asks the other copy to quit and then
// takes its place.
class OtherTabApp final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxWidth = 420;

    // `desktopDark` as for the application root.
    explicit OtherTabApp(TabGuard &guard, ThemeManager::DarkProbe desktopDark = {}, QWidget *parent = nullptr);

    [[nodiscard]] bool busy() const { return _busy; }
    [[nodiscard]] Button &openHere() const { return *_button; }

signals:
    // The other copy let go: start-up goes on here.
    void acquired();

private:
    void _openHere();
    QCoro::Task<void> _takeOver();

    TabGuard &_guard;
    ThemeManager *_theme;
    Button *_button;
    bool _busy = false;
};

} // namespace tazu
