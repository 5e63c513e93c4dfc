#pragma once

#include "app/data/message_filter.h"
#include "app/state/chat_thread.h"
#include "app/ui/kit/modal_layer.h"

#include <QCoroTask>
#include <QPointer>

#include <chrono>
#include <memory>
#include <optional>

class QWidget;

namespace tazu {

class Button;
class ChatSearchList;
class ChatsModel;
class ChoiceChip;
class LinearProgress;
class Providers;
class SearchField;
class TextLabel;
class UsersModel;

class MessageSearch;

// What one pass of the search finds in a thread: the matches, newest first,
// and how many messages this device could not open.
struct ChatSearchFound final {
    QList<ChatThread::Message> results;
    int undecrypted = 0;
};
[[nodiscard]] ChatSearchFound searchThread(const ChatThread &thread, const MessageSearch &search);

struct ChatSearchTimings final {
    // How often the scan looks again while another page of the chat loads.
    std::chrono::milliseconds busyPoll{100};
    // The pause after each page, so the window stays responsive.
    std::chrono::milliseconds yield{20};
};

// Searches one chat on this device: the server keeps only ciphertext, so
// the dialog reads the whole history into the chat model page by page and
// filters what is loaded by the typed words and a kind chip, newest first.
// It works only while the chat is listed and the model still holds the very
// thread taken at the start (sign-out and account switches replace threads).
class ChatSearchDialog final : public ModalLayer {
    Q_OBJECT

public:
    ChatSearchDialog(QWidget *host, ChatsModel &chats, UsersModel &users, qint64 chatId,
                     ChatSearchTimings timings);
    ~ChatSearchDialog() override;

    // Reads the rest of the history; also the "Повторить" button.
    void scan();

    [[nodiscard]] bool active() const;
    [[nodiscard]] bool scanning() const { return _scanning; }
    [[nodiscard]] const std::optional<QString> &error() const { return _error; }
    [[nodiscard]] MessageFilter filter() const { return _filter; }
    void setFilter(MessageFilter filter);
    [[nodiscard]] SearchField &field() const { return *_field; }
    [[nodiscard]] QString statusText() const;
    [[nodiscard]] ChatSearchList &list() const { return *_list; }
    [[nodiscard]] ChoiceChip &chip(MessageFilter filter) const;
    [[nodiscard]] Button &retryButton() const { return *_retry; }
    [[nodiscard]] QString emptyText() const;

signals:
    void picked(const tazu::ChatThread::Message &message);

protected:
    [[nodiscard]] QRect _panelRect(double t) const override;

private:
    static QCoro::Task<void> _scanTask(QPointer<ChatSearchDialog> self);
    void _rebuild();

    QPointer<ChatsModel> _chats;
    qint64 _chatId;
    ChatSearchTimings _timings;
    std::shared_ptr<ChatThread> _thread;
    MessageFilter _filter = MessageFilter::all;
    bool _scanning = false;
    std::optional<QString> _error;
    SearchField *_field;
    QList<ChoiceChip *> _chips;
    LinearProgress *_bar;
    TextLabel *_status;
    QWidget *_errorRow;
    TextLabel *_errorText;
    Button *_retry;
    ChatSearchList *_list;
    TextLabel *_empty;
};

// Shows the search of the chat over `host`'s window: the message the user
// chose, or none when the dialog closed otherwise.
QCoro::Task<std::optional<ChatThread::Message>> searchChat(QWidget &host, Providers &providers, qint64 chatId,
                                                           ChatSearchTimings timings = {});

} // namespace tazu
