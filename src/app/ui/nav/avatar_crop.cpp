#include "app/ui/nav/avatar_crop.h"

#include "app/ui/nav/route_stack.h"
#include "app/ui/widgets/pictures/avatar_crop_page.h"

namespace tazu {

QCoro::Task<std::optional<QByteArray>> cropAvatar(QWidget &context, QByteArray bytes) {
    RouteStack *routes = RouteStack::of(&context);
    if (!routes) {
        co_return std::nullopt;
    }
    auto *page = new AvatarCropPage(std::move(bytes));
    // The stack outlives every route on it, the page included.
    QObject::connect(page, &AvatarCropPage::leaving, page, [routes, page] { routes->popContent(page); });
    auto answer = page->answer();
    routes->push(page);
    co_return co_await answer;
}

} // namespace tazu
