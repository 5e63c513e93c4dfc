#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class QBoxLayout;
class QLineEdit;
class QScrollArea;
class QSpacerItem;

namespace tazu {

class Appearance;
class Button;
class SegmentedButton;
class TazuClient;
class TextField;
class TextLabel;
class TazuLogo;

// Sign-in and registration on a chosen server, and the step that confirms a
// sign-in with the e-mailed code. It checks the fields, runs the client's
// operations and shows their errors; the application root replaces it once
// the client is signed in.
class AuthScreen final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxWidth = 380;

    AuthScreen(TazuClient &client, const Appearance *appearance, QWidget *parent = nullptr);
    ~AuthScreen() override;

    [[nodiscard]] bool registering() const { return _register; }
    [[nodiscard]] bool busy() const { return _busy; }
    [[nodiscard]] const std::optional<QString> &error() const { return _error; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The gaps of the column, each narrower when the height is short.
    enum class Gap { logo, title, section, field, note, button };
    struct Spacer {
        QSpacerItem *item;
        Gap gap;
    };

    void _build(const Appearance *appearance);
    void _addGap(QBoxLayout &layout, Gap gap);
    // Parts of the form shown and hidden together, each under its gap.
    QWidget *_spacedGroup(const QList<QPair<QWidget *, Gap>> &parts, QWidget *parent);
    // Tightens the column when the whole of it would not show, else loosens it.
    void _fit();
    void _setTight(bool tight);
    [[nodiscard]] static int _gapSize(Gap gap, bool tight);
    QWidget *_buildForm();
    QWidget *_buildCodeStep();
    // Brings every part of the screen in line with the state.
    void _rebuild();
    // Scrolls the form so that the error shows.
    void _revealError();
    void _setRegister(bool on);
    void _clearError();
    void _submit();
    void _confirm();
    void _markBusy();
    void _start(QCoro::Task<void> action);
    QCoro::Task<void> _run(QCoro::Task<void> action);
    [[nodiscard]] QString _serverHost() const;
    // The address has no TLS: the warning under it shows.
    [[nodiscard]] bool _isPlainServer() const;

    TazuClient &_client;
    bool _register = false;
    bool _busy = false;
    std::optional<QString> _error;
    bool _showServer = false;

    QScrollArea *_scroll = nullptr;
    QBoxLayout *_header = nullptr;
    TazuLogo *_logo = nullptr;
    QList<Spacer> _gaps;
    bool _tight = false;
    TextLabel *_subtitle = nullptr;
    QWidget *_form = nullptr;
    QWidget *_codeStep = nullptr;
    SegmentedButton *_mode = nullptr;
    TextField *_username = nullptr;
    TextLabel *_usernameNote = nullptr;
    TextField *_displayName = nullptr;
    TextField *_password = nullptr;
    TextField *_password2 = nullptr;
    TextLabel *_passwordNote = nullptr;
    QWidget *_nameGroup = nullptr;
    QWidget *_passwordGroup = nullptr;
    Button *_submitButton = nullptr;
    QWidget *_submitBusy = nullptr;
    Button *_serverLine = nullptr;
    TextField *_server = nullptr;
    QWidget *_plainServer = nullptr;
    QLineEdit *_code = nullptr;
    Button *_confirmButton = nullptr;
    QWidget *_confirmBusy = nullptr;
    Button *_back = nullptr;
    QWidget *_errorText = nullptr;
    QWidget *_banner = nullptr;
    bool _codeShown = false;
};

} // namespace tazu
