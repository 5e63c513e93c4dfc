#pragma once

#include "app/ui/nav/navigation.h"

#include <QList>

#include <functional>
#include <memory>
#include <optional>
#include <typeindex>

namespace tazu {

// The home shell's stack of pages, bottom first. Empty means only the chat
// list shows. Nothing of it is stored; every start begins empty.
class HomeController final : public Navigation {
    Q_OBJECT

public:
    explicit HomeController(QObject *parent = nullptr);

    void open(const HomePage &page, bool root = false) override;
    void pop() override;
    void home() override;
    [[nodiscard]] std::optional<HomePage> top() const override;

    [[nodiscard]] bool canPop() const { return !_pages.isEmpty(); }
    [[nodiscard]] const QList<HomePage> &pages() const { return _pages; }

protected:
    [[nodiscard]] std::shared_ptr<void> keptState(const HomePage &page, std::type_index type,
                                                  const std::function<std::shared_ptr<void>()> &make) override;

private:
    struct Kept {
        HomePage page;
        std::type_index type;
        std::shared_ptr<void> state;
    };

    void _forgetClosed();

    QList<HomePage> _pages;
    QList<Kept> _keeps;
};

} // namespace tazu
