#pragma once

#include "app/state/chat_thread.h"
#include "protocol/chat_dto.h"

#include <QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace tazu {

class Button;
class Checkbox;
class Dialog;
class LinearProgress;
class Providers;
class SearchField;
class SnackBarHost;
class TextLabel;

// The content of the forward dialog: the chooser of a chat (my saved
// messages first, then every chat I may post in), the chosen chat with the
// choice to hide the author, and the wait while the copy goes out. An error
// keeps the dialog open with its target.
class ForwardDialog final : public QWidget {
    Q_OBJECT

public:
    ForwardDialog(Providers &providers, ChatThread::Message message, Dialog &dialog);
    ~ForwardDialog() override;

    // What tests look at and press.
    [[nodiscard]] QStringList choices() const;
    void choose(int index);
    [[nodiscard]] bool chosen() const { return _saved || _target.has_value(); }
    [[nodiscard]] bool sending() const { return _sending; }
    [[nodiscard]] const std::optional<QString> &error() const { return _error; }
    [[nodiscard]] QString targetTitle() const;
    [[nodiscard]] SearchField &search() const { return *_search; }
    [[nodiscard]] Checkbox &hideAuthorBox() const { return *_hideAuthor; }
    [[nodiscard]] Button &changeButton() const { return *_change; }
    [[nodiscard]] LinearProgress &progress() const { return *_progress; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Choice {
        std::optional<ChatDto> chat; // none: my saved messages
        QString title;
    };

    [[nodiscard]] QList<Choice> _choices() const;
    void _rebuildList();
    void _showState();
    void _fit();
    void _send();
    static QCoro::Task<void> _sendTask(QPointer<ForwardDialog> view);

    Providers &_providers;
    ChatThread::Message _message;
    QPointer<Dialog> _dialog;
    QPointer<SnackBarHost> _snacks;
    qint64 _myId;

    std::optional<ChatDto> _target;
    bool _saved = false;
    bool _sending = false;
    std::optional<QString> _error;

    QWidget *_chooser;
    SearchField *_search;
    QWidget *_listRows;
    QVBoxLayout *_listColumn;
    QWidget *_chosen;
    TextLabel *_targetTitle;
    Button *_change;
    Checkbox *_hideAuthor;
    QWidget *_wait;
    LinearProgress *_progress;
    TextLabel *_errorText;
};

// Forwards the message: into my saved messages at once when `toSaved`,
// else through the forward dialog. Reports through the window's snack bar.
QCoro::Task<void> forwardMessage(QWidget *host, Providers &providers, ChatThread::Message message,
                                 bool toSaved = false);

} // namespace tazu
