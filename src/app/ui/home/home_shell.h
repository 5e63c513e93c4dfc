#pragma once

#include <QWidget>


namespace tazu {

class Appearance;
class TazuClient;
class TextLabel;

// The signed-in root screen. For now it shows who is signed in; the chat
// list and pages take its place with the home shell proper.
class HomeShell final : public QWidget {
    Q_OBJECT

public:
    HomeShell(TazuClient &client, Appearance &appearance, QWidget *parent = nullptr);

private:
    void _update();
    void _onActive();

    TazuClient &_client;
    Appearance &_appearance;
    TextLabel *_name;
    TextLabel *_username;
};

} // namespace tazu
