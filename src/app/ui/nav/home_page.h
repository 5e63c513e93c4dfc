#pragma once

#include "app/look/wallpaper.h"
#include "app/ui/nav/settings_section.h"

#include <QHashFunctions>
#include <QString>

#include <optional>
#include <variant>

namespace tazu {

// The pages of the home shell's stack: immutable values, equal when of one
// kind with equal fields.
struct ChatPage final {
    qint64 chatId = 0;
    friend bool operator==(const ChatPage &, const ChatPage &) = default;
};

struct ProfilePage final {
    qint64 userId = 0;
    friend bool operator==(const ProfilePage &, const ProfilePage &) = default;
};

struct SettingsPage final {
    // None: the settings menu.
    std::optional<SettingsSection> section{};
    friend bool operator==(const SettingsPage &, const SettingsPage &) = default;
};

struct GroupInfoPage final {
    qint64 chatId = 0;
    friend bool operator==(const GroupInfoPage &, const GroupInfoPage &) = default;
};

struct GroupStudioPage final {
    qint64 chatId = 0;
    friend bool operator==(const GroupStudioPage &, const GroupStudioPage &) = default;
};

struct NewGroupPage final {
    friend bool operator==(const NewGroupPage &, const NewGroupPage &) = default;
};

struct SafetyNumberPage final {
    qint64 userId = 0;
    friend bool operator==(const SafetyNumberPage &, const SafetyNumberPage &) = default;
};

struct ThemeEditorPage final {
    // None: a new theme.
    std::optional<QString> themeId{};
    std::optional<QString> baseId{};
    friend bool operator==(const ThemeEditorPage &, const ThemeEditorPage &) = default;
};

struct ChatWallpaperPage final {
    qint64 chatId = 0;
    // A proposed wallpaper; none: the chat's own.
    std::optional<Wallpaper> preset{};
    friend bool operator==(const ChatWallpaperPage &, const ChatWallpaperPage &) = default;
};

struct FoldersPage final {
    friend bool operator==(const FoldersPage &, const FoldersPage &) = default;
};

struct ProfileStylePage final {
    friend bool operator==(const ProfileStylePage &, const ProfileStylePage &) = default;
};

struct ProfileQrPage final {
    qint64 userId = 0;
    friend bool operator==(const ProfileQrPage &, const ProfileQrPage &) = default;
};

struct FolderEditPage final {
    // None: a new folder.
    std::optional<QString> folderId{};
    // A chat chosen in advance for a new folder.
    std::optional<qint64> selectChatId{};
    friend bool operator==(const FolderEditPage &, const FolderEditPage &) = default;
};

// Values of two kinds never compare equal: the variant compares the kind first.
using HomePage = std::variant<ChatPage, ProfilePage, SettingsPage, GroupInfoPage, GroupStudioPage, NewGroupPage,
                              SafetyNumberPage, ThemeEditorPage, ChatWallpaperPage, FoldersPage, ProfileStylePage,
                              ProfileQrPage, FolderEditPage>;

[[nodiscard]] size_t qHash(const HomePage &page, size_t seed = 0);

} // namespace tazu
