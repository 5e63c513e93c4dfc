#pragma once

#include "app/host/host_install_run.h"
#include "app/host/host_target.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace tazu {

class Button;
class HostLogBox;
class Prefs;
class IconButton;
class Spinner;
class TextField;
class TextLabel;

// The own-server page: a machine, an SSH user and password and an optional
// domain; the install over SSH with its live log; then the offer to switch
// the program to the new server. The password lives only in its field and
// in the run: never stored, cleared after a success and on the switch.
class HostSection final : public QWidget {
    Q_OBJECT

public:
    // The install run; tests give their own.
    using Run = std::function<QCoro::Task<HostInstallResult>(HostKeyCheck, HostLogOut, QString, HostTarget)>;
    // Switches the program to the new server at `url`.
    using OnSwitch = std::function<QCoro::Task<void>(QString url)>;

    // The accepted host keys are kept in `prefs`.
    HostSection(QWidget *header, Prefs &prefs, OnSwitch onSwitch, Run run = installOwnServer,
                QWidget *parent = nullptr);
    ~HostSection() override;

    [[nodiscard]] TextField *addressField() const { return _address; }
    [[nodiscard]] TextField *userField() const { return _user; }
    [[nodiscard]] TextField *passwordField() const { return _password; }
    [[nodiscard]] TextField *domainField() const { return _domain; }
    // The eye at the password's end: open while hidden, crossed out while shown.
    [[nodiscard]] IconButton *eyeButton() const { return _passwordHidden ? _showPassword : _hidePassword; }
    [[nodiscard]] Button *installButton() const { return _installButton; }
    [[nodiscard]] Button *switchButton() const { return _switchButton; }
    [[nodiscard]] HostLogBox *logBox() const { return _logBox; }
    [[nodiscard]] bool isRunning() const { return _running; }
    // The error line's text, empty when none is shown.
    [[nodiscard]] QString error() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _install();
    QCoro::Task<void> _runInstall(HostTarget target, QString password);
    static QCoro::Task<bool> _acceptKey(QPointer<HostSection> section, QString fingerprint,
                                        std::optional<QString> before);
    void _append(const QString &text);
    void _switch();
    [[nodiscard]] std::optional<HostTarget> _target() const;
    [[nodiscard]] QString _whyParse() const;
    void _edited();
    void _setError(const std::optional<QString> &error);
    void _setUrl(const std::optional<QString> &url);
    void _setRunning(bool running);
    void _togglePassword();
    void _placeSpinner();

    Prefs &_prefs;
    OnSwitch _onSwitch;
    Run _run;
    TextField *_address;
    TextField *_user;
    TextField *_password;
    TextField *_domain;
    IconButton *_showPassword;
    IconButton *_hidePassword;
    TextLabel *_errorLine;
    Button *_installButton;
    Spinner *_spinner;
    Button *_switchButton;
    HostLogBox *_logBox;
    bool _passwordHidden = true;
    bool _running = false;
    std::optional<QString> _url;
};

} // namespace tazu
