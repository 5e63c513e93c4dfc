/*
 * Puts one settings page at a time into the test window and works it much as a user does, with
 * mouse clicks on rows and dialog buttons. host() comes first, because show() builds the page from
 * the services it adds. A profile edit then goes from tap() on a row to answer(), which fills the
 * prompt that opened and confirms it through press(). A failed assertion in tap(), press() or
 * answer() leaves only that helper, and the calling test runs on.
 */
#include "ui/settings/settings_view_world.h"

#include "app/look/chat_fonts.h"
#include "app/notify/notify_native.h"
#include "app/ui/appearance/view/appearance_section.h"
#include "app/ui/kit/animation.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/dialog.h"
#include "app/ui/kit/list_row.h"
#include "app/ui/kit/snack_bar_host.h"
#include "ui/support/screen_checks.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

namespace tazu::test {

// The page is a child of the window, so it has to be deleted before the base class deletes the
// window, or both would delete it.
void SettingsViewWorld::TearDown() {
    page.reset();
    // Reloads the page started finish while the client's account book is there.
    spinFor(100);
    SettingsWorld::TearDown();
}

void SettingsViewWorld::host(TazuClient &client, bool desktopNotify) {
    hosted = &client;
    services.push_back(std::make_unique<ClientServices>(
        client, RtcEngineOptions(), TransferOptions(), std::make_unique<QuietEffects>(), &SilentTones::make,
        desktopNotify ? createNotifyPlatform(DesktopShell::windowControl()) : nullptr));
    window->resize(720, 900);
    (void)QTest::qWaitForWindowExposed(window.get());
}

SettingsView &SettingsViewWorld::show(std::optional<SettingsSection> section) {
    // The old page goes before the new one is built, so two pages are never in the window at once.
    page.reset();
    const auto appearance = [this](QWidget *leading) {
        return new AppearanceSection(providers(), controller, ChatFonts::bundle(), leading);
    };
    page = std::make_unique<SettingsView>(providers(), controller, appearance, section, window.get());
    page->resize(window->size());
    page->show();
    QCoreApplication::processEvents();
    return *page;
}

void SettingsViewWorld::press(const QString &label) const {
    Dialog *open = shownDialog();
    ASSERT_NE(open, nullptr) << "no dialog for " << label.toStdString();
    // action(i) gives null past the last button, which ends the loop.
    for (int i = 0; open->action(i); ++i) {
        if (open->action(i)->text() == label) {
            QTest::mouseClick(open->action(i), Qt::LeftButton);
            QCoreApplication::processEvents();
            return;
        }
    }
    FAIL() << "no button " << label.toStdString();
}

void SettingsViewWorld::answer(const QString &text) const {
    Dialog *open = shownDialog();
    ASSERT_NE(open, nullptr);
    QWidget *input = open->findChild<QWidget *>(QStringLiteral("settingsPromptInput"));
    ASSERT_NE(input, nullptr);
    // The input is a one-line or a multi-line field under the same object name, and each takes its
    // text differently.
    if (auto *line = qobject_cast<QLineEdit *>(input)) {
        line->setText(text);
    } else if (auto *lines = qobject_cast<QPlainTextEdit *>(input)) {
        lines->setPlainText(text);
    }
    press(QStringLiteral("Готово"));
}

void SettingsViewWorld::tap(QWidget *widget) {
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() / 3, widget->height() / 2));
    QCoreApplication::processEvents();
}

bool SettingsViewWorld::snackShows(const QString &text) const {
    return spinUntil([&] { return snackText().contains(text); }, 10000);
}

ListRow *SettingsViewWorld::row(const QString &title) const {
    for (ListRow *r : page->findChildren<ListRow *>()) {
        if (r->text() == title && r->isVisible()) {
            return r;
        }
    }
    return nullptr;
}

} // namespace tazu::test
