#pragma once

#include <QWidget>

#include <functional>

namespace tazu {

class Navigation;
class Providers;
class SwitchRow;

// The content of the side drawer: who is signed in, saved messages, a new
// group, the chat folders, the settings, the night mode switch, and the
// program's name and version. Each item closes the drawer before it acts.
class MenuDrawer final : public QWidget {
    Q_OBJECT

public:
    static constexpr QRgb kLightHeader = 0xFF3390EC;
    static constexpr QRgb kDarkHeader = 0xFF242F3D;

    // `close` closes the drawer; `openSaved` opens saved messages.
    MenuDrawer(Providers &providers, Navigation &pages, std::function<void()> close,
               std::function<void()> openSaved, QWidget *parent = nullptr);

    [[nodiscard]] SwitchRow &nightMode() const { return *_night; }
    [[nodiscard]] QString name() const;
    [[nodiscard]] QString username() const;
    // The avatar while the profile is loaded.
    [[nodiscard]] QWidget *avatar() const { return _avatar; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void _sync();
    [[nodiscard]] bool _dark() const;

    Providers &_providers;
    QWidget *_header;
    QWidget *_avatar = nullptr;
    SwitchRow *_night;
    qint64 _shownId = -1;
};

} // namespace tazu
