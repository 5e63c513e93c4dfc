#pragma once

#include "app/state/chat_thread.h"

#include <QListView>

namespace tazu {

class UsersModel;

// The results of a chat search, newest first: the message's one-line
// preview in up to three lines, the sender's name and the time, and a
// chevron. A model and a painted delegate, so only visible rows cost
// anything. Texts and names are drawn as plain text.
class ChatSearchList final : public QListView {
    Q_OBJECT

public:
    ChatSearchList(UsersModel &users, QWidget *parent = nullptr);
    ~ChatSearchList() override;

    // Keeps the scroll position when the new list only adds rows after the old ones.
    void setResults(const QList<ChatThread::Message> &results);
    [[nodiscard]] const QList<ChatThread::Message> &results() const;
    // Where the row stands in the viewport, for tests and screenshots.
    [[nodiscard]] QRect rowRect(int row) const;
    // The title and subtitle the row shows.
    [[nodiscard]] QString titleAt(int row) const;
    [[nodiscard]] QString subtitleAt(int row) const;

signals:
    void picked(const tazu::ChatThread::Message &message);

private:
    void _pick(const QModelIndex &index);

    class Model;
    class Delegate;
    Model *_model;
};

} // namespace tazu
