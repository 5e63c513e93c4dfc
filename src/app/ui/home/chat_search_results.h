#pragma once

#include "protocol/chat_dto.h"
#include "protocol/user_public.h"

#include <QScrollArea>

#include <optional>

class QVBoxLayout;

namespace tazu {

class Providers;

// What the chat list shows while a search is typed: the chats that match
// under "Переписки", then the people the server found under "Люди в Tazu".
class ChatSearchResults final : public QScrollArea {
    Q_OBJECT

public:
    struct Input final {
        // Lower-cased, without the leading "@".
        QString match;
        QList<UserPublic> people;
        bool searching = false;
        std::optional<QString> error;
        qint64 myId = 0;
    };

    explicit ChatSearchResults(Providers &providers, QWidget *parent = nullptr);

    void setInput(Input input);
    // The chats of `chats` that `match` finds, in their order.
    [[nodiscard]] static QList<ChatDto> matching(const QList<ChatDto> &chats, const QString &match, qint64 myId,
                                                 const std::function<std::optional<UserPublic>(qint64)> &userOf);
    // The titles of the rows shown, chats first.
    [[nodiscard]] QStringList titles() const;
    // The note under "Люди в Tazu" when no person is listed; "" otherwise.
    [[nodiscard]] QString note() const { return _note; }

signals:
    void chatChosen(qint64 chatId);
    void userChosen(qint64 userId);

private:
    void _rebuild();
    void _addSection(const QString &title);
    void _addRow(QWidget *avatar, const QString &title, const QString &subtitle, std::function<void()> onTap);

    Providers &_providers;
    Input _input;
    QWidget *_content = nullptr;
    QVBoxLayout *_column = nullptr;
    QStringList _titles;
    QString _note;
};

} // namespace tazu
