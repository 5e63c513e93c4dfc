#pragma once

#include "app/data/message_filter.h"

#include <QString>
#include <QStringList>

namespace tazu {

struct ChatMessage;

// Whether one loaded message matches the words and the filter chip of the
// in-chat search. The server holds only ciphertext, so search runs here.
class MessageSearch final {
public:
    MessageSearch(const QString &query, MessageFilter filter);

    // Lower case with "ё" read as "е".
    [[nodiscard]] static QString normalize(const QString &text);

    [[nodiscard]] const QStringList &words() const { return _words; }
    [[nodiscard]] MessageFilter filter() const { return _filter; }

    [[nodiscard]] bool matches(const ChatMessage &message) const;

private:
    QStringList _words;
    MessageFilter _filter;
};

} // namespace tazu
