#pragma once

#include "app/ui/home/home_page.h"

#include <QList>
#include <QObject>

#include <optional>

namespace tazu {

// The home shell's stack of pages, bottom first. Empty means only the chat
// list shows. Nothing of it is stored; every start begins empty. Each change
// notifies once.
class HomeController final : public QObject {
    Q_OBJECT

public:
    explicit HomeController(QObject *parent = nullptr);

    // With `root` the stack is cleared first. A page equal to the top is not
    // added again; a root open always ends with exactly [page] and one notice.
    void open(const HomePage &page, bool root = false);
    void pop();
    void home();

    [[nodiscard]] std::optional<HomePage> top() const;
    [[nodiscard]] bool canPop() const { return !_pages.isEmpty(); }
    [[nodiscard]] const QList<HomePage> &pages() const { return _pages; }
    // The chat of the top page when it is a chat.
    [[nodiscard]] std::optional<qint64> openChatId() const;

signals:
    void changed();

private:
    QList<HomePage> _pages;
};

} // namespace tazu
