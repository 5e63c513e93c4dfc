/*
 * Pushes the scanner page, waits for its answer and hands an accepted link to openStartLink. Only
 * texts that parse as a profile or group link are accepted, so other codes leave the scanner open.
 * The context widget and the navigation may go away during the wait, so both are tested
 * afterwards.
 */
#include "app/ui/profile/links/scan_profile_qr.h"

#include "app/state/tazu_client.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/nav/navigation.h"
#include "app/ui/nav/providers.h"
#include "app/ui/nav/route_stack.h"
#include "app/ui/profile/links/link_opening.h"
#include "app/ui/profile/links/qr_scan_page.h"
#include "app/ui/widgets/links/group_link.h"
#include "app/ui/widgets/links/profile_link.h"

#include <QPointer>

namespace tazu {

namespace {

const QString kScanTitle = QStringLiteral("Наведите камеру на QR-код");

bool isStartLink(const QString &text) {
    return parseProfileLink(text) || parseGroupLink(text);
}

} // namespace

QCoro::Task<void> scanProfileQr(QWidget &context, Providers &providers, Navigation &controller) {
    QPointer<QWidget> place(&context);
    QPointer<Navigation> pages(&controller);
    RouteStack *routes = RouteStack::of(&context);
    if (!routes) {
        co_return;
    }
    TazuClient &client = providers.client();
    // Copied before the wait, so the link is compared with the server in use when scanning began.
    const QString server = client.server();
    auto *page = new QrScanPage(kScanTitle, isStartLink);
    // Taken before the push, and the page is not touched after the wait, since leaving it may
    // destroy it.
    auto answer = page->answer();
    routes->push(page);
    const std::optional<QString> text = co_await answer;
    if (!text || !place || !pages) {
        co_return;
    }
    co_await openStartLink(*text, client.groups(), SnackBarHost::of(*place), *pages, server, client.users());
}

} // namespace tazu
