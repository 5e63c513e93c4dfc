#pragma once

#include "app/ui/nav/home_page.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <typeindex>

class QWidget;

namespace tazu {

// The stack of pages a screen lives among, as the screen may use it: open a
// page, go back or home, and keep a page's state while the page is open.
// Each change notifies once.
class Navigation : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // With `root` the stack is cleared first. A page equal to the top is not
    // added again; a root open always ends with exactly [page].
    virtual void open(const HomePage &page, bool root = false) = 0;
    // Closes the top page.
    virtual void pop() = 0;
    // Closes every page.
    virtual void home() = 0;
    [[nodiscard]] virtual std::optional<HomePage> top() const = 0;
    // The chat of the top page when it is a chat.
    [[nodiscard]] std::optional<qint64> openChatId() const;

    // State of a page that outlives its screen while the page is on the
    // stack: the screen built afresh for the other layout, or shown again
    // once the pages above it close, finds it here. Made by `make` on the
    // first ask; let go once the page leaves the stack.
    template <class State, class Make>
    [[nodiscard]] std::shared_ptr<State> kept(const HomePage &page, Make make) {
        return std::static_pointer_cast<State>(
            keptState(page, typeid(State), [&make]() -> std::shared_ptr<void> { return std::shared_ptr<State>(make()); }));
    }

    // The stack of the window that holds `context`: above it, or elsewhere
    // in its window; none without one.
    [[nodiscard]] static Navigation *of(QWidget &context);

signals:
    void changed();

protected:
    [[nodiscard]] virtual std::shared_ptr<void> keptState(const HomePage &page, std::type_index type,
                                                          const std::function<std::shared_ptr<void>()> &make) = 0;
};

} // namespace tazu
