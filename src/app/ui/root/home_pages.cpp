/*
 * Maps each kind of home page to an identity string and a function that builds its screen.
 * pageDetail visits the page with Table, whose overload for that kind joins a fixed word with the
 * page's fields, if it has any; no screen is constructed until build is called. The caller can
 * compare identities to decide whether the screen it already shows may stay, so a field that
 * should force a new screen has to be part of the string. The widget from build is given no parent
 * and belongs to whoever called it.
 */
#include "app/ui/root/home_pages.h"

#include "app/look/chat_fonts.h"
#include "app/ui/appearance/view/appearance_section.h"
#include "app/ui/appearance/view/chat_wallpaper_view.h"
#include "app/ui/appearance/view/theme_editor_view.h"
#include "app/ui/chat/page/chat_view.h"
#include "app/ui/groups/group_info_view.h"
#include "app/ui/groups/group_studio.h"
#include "app/ui/groups/new_group_view.h"
#include "app/ui/home/chat_folders_view.h"
#include "app/ui/home/folder_edit_view.h"
#include "app/ui/profile/profile_qr_view.h"
#include "app/ui/profile/profile_style_view.h"
#include "app/ui/profile/safety_number_view.h"
#include "app/ui/profile/user_profile_view.h"
#include "app/ui/root/home_controller.h"
#include "app/ui/settings/settings_view.h"

namespace tazu {

namespace {

// Missing values become the word null, so a page without the value still gets a steady identity:
// field(7) gives 7, an empty optional gives null.
QString field(std::optional<qint64> value) {
    return value ? QString::number(*value) : QStringLiteral("null");
}

QString field(const std::optional<QString> &value) {
    return value.value_or(QStringLiteral("null"));
}

QString field(std::optional<SettingsSection> section) {
    return section ? textForm(*section) : QStringLiteral("null");
}

// Views of the same kind without fields share one identity: they are constants.
struct Table {
    // The references are captured again under new names in each lambda: capturing the members
    // directly would capture this, and the Table is a temporary that is gone before build runs.
    Providers &providers;
    HomeController &controller;
    bool narrow;

    PageDetail operator()(const ChatPage &p) const {
        // The page is copied into the closure, while the providers and the controller are held by
        // reference and must outlive it. Chat 7 gets the identity chat7 in both layouts, as narrow
        // is not part of it.
        return PageDetail{QStringLiteral("chat") + field(p.chatId), [&pr = providers, &c = controller, p, narrow = narrow] {
                              return new ChatView(pr, c, p.chatId, narrow);
                          }};
    }
    PageDetail operator()(const ProfilePage &p) const {
        return PageDetail{QStringLiteral("user") + field(p.userId), [&pr = providers, &c = controller, p] {
                              return new UserProfileView(pr, c, p.userId);
                          }};
    }
    PageDetail operator()(const SettingsPage &p) const {
        return PageDetail{QStringLiteral("settings") + field(p.section), [&pr = providers, &c = controller, p] {
                              // This second closure is handed to the settings screen and may run
                              // later; its references bind to the providers and the controller
                              // themselves, not to the outer closure.
                              const auto appearance = [&pr = pr, &c = c](QWidget *leading) {
                                  return new AppearanceSection(pr, c, ChatFonts::bundle(), leading);
                              };
                              return new SettingsView(pr, c, appearance, p.section);
                          }};
    }
    PageDetail operator()(const GroupInfoPage &p) const {
        return PageDetail{QStringLiteral("group") + field(p.chatId), [&pr = providers, &c = controller, p] {
                              return new GroupInfoView(pr, c, p.chatId);
                          }};
    }
    PageDetail operator()(const GroupStudioPage &p) const {
        return PageDetail{QStringLiteral("gstudio") + field(p.chatId),
                          [&pr = providers, &c = controller, p] { return new GroupStudio(pr, c, p.chatId); }};
    }
    PageDetail operator()(const NewGroupPage &) const {
        return PageDetail{QStringLiteral("newgroup"),
                          [&p = providers, &c = controller] { return new NewGroupView(p, c); }};
    }
    PageDetail operator()(const SafetyNumberPage &p) const {
        return PageDetail{QStringLiteral("safety") + field(p.userId), [&pr = providers, &c = controller, p] {
                              return new SafetyNumberView(pr, c, p.userId);
                          }};
    }
    PageDetail operator()(const ThemeEditorPage &p) const {
        // Both ids take part in the identity, as the editor is built from both.
        return PageDetail{QStringLiteral("theme") + field(p.themeId) + field(p.baseId),
                          [&pr = providers, &c = controller, p] {
                              return new ThemeEditorView(pr, c, p.themeId, p.baseId);
                          }};
    }
    PageDetail operator()(const ChatWallpaperPage &p) const {
        // Of the preset just the file counts for the identity; no preset and a preset without a
        // file both read as null.
        const std::optional<QString> file = p.preset ? p.preset->file : std::nullopt;
        return PageDetail{QStringLiteral("wallpaper") + field(p.chatId) + field(file),
                          [&pr = providers, &c = controller, p] {
                              return new ChatWallpaperView(pr, c, p.chatId, p.preset);
                          }};
    }
    PageDetail operator()(const FoldersPage &) const {
        return PageDetail{QStringLiteral("folders"),
                          [&p = providers, &c = controller] { return new ChatFoldersView(p, c); }};
    }
    PageDetail operator()(const ProfileStylePage &) const {
        return PageDetail{QStringLiteral("profilestyle"),
                          [&pr = providers, &c = controller] { return new ProfileStyleView(pr, c); }};
    }
    PageDetail operator()(const ProfileQrPage &p) const {
        return PageDetail{QStringLiteral("qr") + field(p.userId), [&pr = providers, &c = controller, p] {
                              return new ProfileQrView(pr, c, p.userId);
                          }};
    }
    PageDetail operator()(const FolderEditPage &p) const {
        return PageDetail{QStringLiteral("folder") + field(p.folderId) + field(p.selectChatId),
                          [&pr = providers, &c = controller, p] {
                              return new FolderEditView(pr, c, p.folderId, p.selectChatId);
                          }};
    }
};

} // namespace

// std::visit needs an overload for each alternative of HomePage, so a new kind of page without one
// in Table does not compile.
PageDetail pageDetail(const HomePage &page, Providers &providers, HomeController &controller, bool narrow) {
    return std::visit(Table{providers, controller, narrow}, page);
}

} // namespace tazu
