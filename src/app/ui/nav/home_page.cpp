/*
 * Hashes a HomePage for Qt's hash containers. std::visit picks the Hasher overload for the kind
 * held, which mixes the page's fields into the seed. Kinds that carry an id add a constant of
 * their own first, so chat 5 hashes 5 while profile 5 hashes 1000005. Two kinds can still meet, as
 * chat 1000005 and profile 5 do; equality then tells them apart.
 */
#include "app/ui/nav/home_page.h"

#include <QtGlobal>

namespace tazu {

namespace {

// Qt's own overloads for numbers and texts, beside the page types' found by argument.
using ::qHash;

// Unsigned, so ids at the 64-bit limits wrap instead of overflowing.
size_t offset(qint64 id, quint64 by) {
    return static_cast<size_t>(static_cast<quint64>(id) + by);
}

template<typename T>
size_t optionalHash(const std::optional<T> &value, size_t seed) {
    // An empty value leaves the seed as it was, so a theme page with only `themeId` X hashes like
    // one with only `baseId` X.
    return value ? qHash(*value, seed) : seed;
}

struct Hasher {
    size_t seed;

    size_t operator()(const ChatPage &p) const { return qHash(offset(p.chatId, 0), seed); }
    size_t operator()(const ProfilePage &p) const { return qHash(offset(p.userId, 1'000'000), seed); }
    size_t operator()(const SettingsPage &p) const {
        // -1 marks the menu, as the sections count from 0.
        return qHashMulti(seed, 7'000'000, p.section ? static_cast<int>(*p.section) : -1);
    }
    size_t operator()(const GroupInfoPage &p) const { return qHash(offset(p.chatId, 2'000'000), seed); }
    size_t operator()(const GroupStudioPage &p) const { return qHash(offset(p.chatId, 2'100'000), seed); }
    size_t operator()(const NewGroupPage &) const { return qHash(3'000'000, seed); }
    size_t operator()(const SafetyNumberPage &p) const { return qHash(offset(p.userId, 4'000'000), seed); }
    size_t operator()(const ThemeEditorPage &p) const {
        return optionalHash(p.baseId, optionalHash(p.themeId, qHash(QStringLiteral("theme"), seed)));
    }
    size_t operator()(const ChatWallpaperPage &p) const {
        return optionalHash(p.preset, qHash(offset(p.chatId, 5'000'000), seed));
    }
    size_t operator()(const FoldersPage &) const { return qHash(6'000'000, seed); }
    size_t operator()(const ProfileStylePage &) const { return qHash(8'000'000, seed); }
    size_t operator()(const ProfileQrPage &p) const { return qHash(offset(p.userId, 9'000'000), seed); }
    size_t operator()(const FolderEditPage &p) const {
        return optionalHash(p.selectChatId, optionalHash(p.folderId, qHash(6'000'001, seed)));
    }
};

} // namespace

size_t qHash(const HomePage &page, size_t seed) {
    return std::visit(Hasher{seed}, page);
}

} // namespace tazu
