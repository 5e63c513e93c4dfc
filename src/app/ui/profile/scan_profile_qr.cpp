/*
 * Opens the QR scan page on the window's navigator, waits for a text that reads as a profile or
 * group link and hands it to openStartLink; with no navigator or no answer nothing is opened.
 */
#include "app/ui/profile/scan_profile_qr.h"

#include "app/state/tazu_client.h"
#include "app/ui/groups/group_link.h"
#include "app/ui/home/home_controller.h"
#include "app/ui/home/qr_scan_page.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/profile/profile_link.h"
#include "app/ui/root/navigator.h"
#include "app/ui/root/providers.h"

#include <QPointer>

namespace tazu {

namespace {

const QString kScanTitle = QStringLiteral("Наведите камеру на QR-код");

bool isStartLink(const QString &text) {
    return parseProfileLink(text) || parseGroupLink(text);
}

} // namespace

QCoro::Task<void> scanProfileQr(QWidget &context, Providers &providers, HomeController &controller) {
    // The widget and the controller can be destroyed while the coroutine waits for the scan; these
    // pointers then read null and the check after the wait ends it.
    QPointer<QWidget> place(&context);
    QPointer<HomeController> pages(&controller);
    Navigator *navigator = Navigator::of(&context);
    if (!navigator) {
        co_return;
    }
    TazuClient &client = providers.client();
    const QString server = client.server();
    auto *page = new QrScanPage(kScanTitle, isStartLink);
    auto answer = page->answer();
    navigator->push(page);
    const std::optional<QString> text = co_await answer;
    if (!text || !place || !pages) {
        co_return;
    }
    co_await openStartLink(*text, client.groups(), SnackBarHost::of(*place), *pages, server, client.users());
}

} // namespace tazu
