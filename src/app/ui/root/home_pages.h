#pragma once

#include "app/ui/nav/home_page.h"

#include <QString>

#include <functional>

class QWidget;

namespace tazu {

class HomeController;
class Providers;

// The screen of a page and its identity: a new value of the same identity
// keeps the shown screen and its state, another identity starts afresh.
struct PageDetail final {
    QString identity;
    std::function<QWidget *()> build;
};

// The one table from pages to their screens; `narrow` for the one-pane layout.
[[nodiscard]] PageDetail pageDetail(const HomePage &page, Providers &providers, HomeController &controller,
                                    bool narrow);

} // namespace tazu
