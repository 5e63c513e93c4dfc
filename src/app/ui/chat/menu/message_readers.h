#pragma once

#include "app/state/chat_thread.h"
#include "app/state/read_receipts.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace tazu {

class Providers;

// The content of the readers dialog: it asks the server once when first
// shown and again on each retry, and shows the wait, the failure, the
// empty answer or the list.
class MessageReaders final : public QWidget {
    Q_OBJECT

public:
    enum class State { loading, failed, empty, list };

    MessageReaders(Providers &providers, ChatThread::Message message, QWidget *parent = nullptr);

    [[nodiscard]] State state() const { return _state; }
    // The failure's text while failed.
    [[nodiscard]] const QString &failure() const { return _failure; }
    [[nodiscard]] const QList<MessageReader> &readers() const { return _readers; }
    // The retry button while failed, the list's scroll area while listing.
    [[nodiscard]] QWidget *retryButton() const { return _retry; }
    [[nodiscard]] QWidget *listArea() const { return _list; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void _request();
    void _show(State state);
    [[nodiscard]] QWidget *_row(const MessageReader &reader);
    static QCoro::Task<void> _load(QPointer<MessageReaders> view, int generation);

    Providers &_providers;
    ChatThread::Message _message;
    QVBoxLayout *_column;
    State _state = State::loading;
    QString _failure;
    QList<MessageReader> _readers;
    QWidget *_retry = nullptr;
    QWidget *_list = nullptr;
    int _generation = 0;
    bool _asked = false;
};

// The dialog of who read my message and when; completes when it closes.
QCoro::Task<void> showMessageReaders(QWidget *context, Providers &providers, ChatThread::Message message);

} // namespace tazu
