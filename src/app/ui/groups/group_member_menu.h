#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tazu {

// What a group member may do to another member, and the entries of the
// actions menu on that member's row. Roles are the group's texts; a role it
// does not name is treated as an ordinary member's.
class GroupMemberMenu final {
public:
    GroupMemberMenu() = delete;

    struct Entry final {
        QString value;
        QString text;

        friend bool operator==(const Entry &, const Entry &) = default;
    };

    // Silencing "for ever": the last second of 9999 (UTC).
    static constexpr qint64 kForever = 253402300799000;

    // A manager acting on someone else who is not the owner; only the owner acts on admins.
    [[nodiscard]] static bool mayModerate(const QString &myRole, const QString &memberRole, bool own);
    // Only the owner, on anyone else but the owner.
    [[nodiscard]] static bool mayChangeRole(const QString &myRole, const QString &memberRole, bool own);
    // The entries in menu order; empty when the row has no menu.
    [[nodiscard]] static QList<Entry> entries(const QString &myRole, const QString &memberRole, bool silenced, bool own);
    // "создатель", "админ", else nothing.
    [[nodiscard]] static QString label(const QString &role);
    // The end of the silence an entry sets at `now` (0 lifts it); none for entries that do not silence.
    [[nodiscard]] static std::optional<qint64> silenceUntil(const QString &value, qint64 now);
};

} // namespace tazu
