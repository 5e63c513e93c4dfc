/*
 * Checks how the settings screens follow the controller's page stack. shown() builds the widget
 * for the page now on top; after a click or a back signal the tests look for the change in
 * controller.top(), and call shown() again to see the next screen.
 */
#include "appearance_world.h"

#include "app/ui/appearance/view/appearance_section.h"
#include "app/ui/home/home_pages.h"
#include "app/ui/kit/app_bar.h"
#include "app/ui/kit/list_row.h"
#include "app/ui/settings/settings_view.h"

#include <memory>

namespace tazu::test {
namespace {

class SettingsViewTest : public AppearanceWorld {
protected:
    // The screen the page table builds for the top page.
    std::unique_ptr<QWidget> shown() {
        // Needs an open page, since top() is dereferenced. The window becomes the parent, yet the
        // returned pointer must go before the window, or the page would be deleted twice.
        std::unique_ptr<QWidget> page(pageDetail(*controller.top(), providers(), controller, false).build());
        page->setParent(&window);
        page->resize(window.size());
        page->show();
        return page;
    }
};

TEST_F(SettingsViewTest, TheMenuRowOpensTheAppearancePageAndItsBackControlPopsIt) {
    controller.open(SettingsPage{}, true);
    const std::unique_ptr<QWidget> menu = shown();
    auto *view = qobject_cast<SettingsView *>(menu.get());
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->appearanceRow(), nullptr);
    EXPECT_EQ(view->appearanceRow()->text(), QStringLiteral("Оформление"));
    EXPECT_EQ(view->appearanceSection(), nullptr);
    QTest::mouseClick(view->appearanceRow(), Qt::LeftButton);
    ASSERT_EQ(controller.top(), std::optional<HomePage>(SettingsPage{SettingsSection::appearance}));

    const std::unique_ptr<QWidget> page = shown();
    auto *section = qobject_cast<SettingsView *>(page.get());
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->bar().title(), QStringLiteral("Оформление"));
    ASSERT_NE(section->appearanceSection(), nullptr);
    EXPECT_LE(section->appearanceSection()->width(), 720);
    // Raises the bar's signal directly instead of clicking; popping leaves the plain settings page
    // opened first.
    emit section->bar().backRequested();
    EXPECT_EQ(controller.top(), std::optional<HomePage>(SettingsPage{}));
}

TEST_F(SettingsViewTest, OtherSectionsKeepTheirPlaceholder) {
    controller.open(SettingsPage{SettingsSection::calls}, true);
    const std::unique_ptr<QWidget> page = shown();
    // A failed cast shows that this section is built as another widget type.
    EXPECT_EQ(qobject_cast<SettingsView *>(page.get()), nullptr);
}

} // namespace
} // namespace tazu::test
