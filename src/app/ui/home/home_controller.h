#pragma once

#include "app/ui/home/home_page.h"

#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <typeindex>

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

    // State of a page that outlives its screen while the page is on the
    // stack: the screen built afresh for the other layout, or shown again
    // once the pages above it close, finds it here. Made by `make` on the
    // first ask; let go once the page leaves the stack.
    template <class State, class Make>
    [[nodiscard]] std::shared_ptr<State> kept(const HomePage &page, Make make) {
        return std::static_pointer_cast<State>(
            _kept(page, typeid(State), [&make]() -> std::shared_ptr<void> { return std::shared_ptr<State>(make()); }));
    }

signals:
    void changed();

private:
    struct Kept {
        HomePage page;
        std::type_index type;
        std::shared_ptr<void> state;
    };

    [[nodiscard]] std::shared_ptr<void> _kept(const HomePage &page, std::type_index type,
                                              const std::function<std::shared_ptr<void>()> &make);
    void _forgetClosed();

    QList<HomePage> _pages;
    QList<Kept> _keeps;
};

} // namespace tazu
