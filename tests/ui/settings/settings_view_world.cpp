#include "ui/settings/settings_view_world.h"

#include "app/notify/notify_native.h"
#include "app/ui/appearance/chat_fonts.h"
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

void SettingsViewWorld::SetUp() {
    ChatsWorld::SetUp();
    Animation::setReducedMotion(true);
}

void SettingsViewWorld::TearDown() {
    page.reset();
    // Reloads the page started finish while the client's account book is there.
    spinFor(100);
    window.reset();
    services.reset();
    theme.reset();
    Animation::setReducedMotion(false);
    ChatsWorld::TearDown();
}

void SettingsViewWorld::host(TazuClient &client, bool desktopNotify) {
    hosted = &client;
    services = std::make_unique<ClientServices>(
        client, RtcEngineOptions(), TransferOptions(), std::make_unique<QuietEffects>(), &SilentTones::make,
        desktopNotify ? createNotifyPlatform(DesktopShell::windowControl()) : nullptr);
    theme = std::make_unique<ThemeManager>([]() -> QCoro::Task<std::optional<bool>> { co_return std::nullopt; });
    window = std::make_unique<QWidget>();
    theme->attach(*window);
    window->resize(720, 900);
    window->show();
    (void)QTest::qWaitForWindowExposed(window.get());
}

SettingsView &SettingsViewWorld::show(std::optional<SettingsSection> section) {
    page.reset();
    page = std::make_unique<SettingsView>(providers(), controller, ChatFonts::bundle(), section, window.get());
    page->resize(window->size());
    page->show();
    QCoreApplication::processEvents();
    return *page;
}

Dialog *SettingsViewWorld::dialog() const {
    Dialog *open = nullptr;
    (void)spinUntil([&] {
        open = nullptr;
        for (Dialog *d : window->findChildren<Dialog *>()) {
            if (d->isVisible() && !d->isFinished()) {
                open = d;
            }
        }
        return open != nullptr;
    });
    return open;
}

void SettingsViewWorld::press(const QString &label) const {
    Dialog *open = dialog();
    ASSERT_NE(open, nullptr) << "no dialog for " << label.toStdString();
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
    Dialog *open = dialog();
    ASSERT_NE(open, nullptr);
    QWidget *input = open->findChild<QWidget *>(QStringLiteral("settingsPromptInput"));
    ASSERT_NE(input, nullptr);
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

QString SettingsViewWorld::snack() const {
    QWidget *bar = SnackBarHost::of(*window).current();
    QStringList texts;
    if (bar) {
        for (const DrawnText &t : recordTexts(*bar)) {
            texts.append(t.text);
        }
    }
    return texts.join(QLatin1Char(' '));
}

bool SettingsViewWorld::snackShows(const QString &text) const {
    return spinUntil([&] { return snack().contains(text); }, 10000);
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
