#pragma once

#include <QWidget>

namespace tazu {

class Appearance;

// What the window shows while the saved session is being read: the logo
// and a turning progress ring, centred. It has no controls.
class Splash final : public QWidget {
    Q_OBJECT

public:
    explicit Splash(const Appearance *appearance, QWidget *parent = nullptr);
};

} // namespace tazu
