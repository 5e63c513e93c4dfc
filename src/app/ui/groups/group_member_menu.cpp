/*
 * Decides from two roles what one member may do to another, and builds the matching menu. An
 * entry's `value` is what the choice comes back as: a role name for role changes, or a word which
 * `silenceUntil` turns into an end time in milliseconds.
 */
#include "app/ui/groups/group_member_menu.h"

#include "protocol/group_rules.h"

namespace tazu {

namespace {

const QString kOwner = QStringLiteral("owner");
const QString kAdmin = QStringLiteral("admin");
const QString kMember = QStringLiteral("member");

constexpr qint64 kHour = 3'600'000;
constexpr qint64 kDay = 86'400'000;

} // namespace

bool GroupMemberMenu::mayModerate(const QString &myRole, const QString &memberRole, bool own) {
    // An admin therefore cannot moderate a fellow admin, while the owner can; nobody moderates the
    // owner or themselves.
    return GroupRole::canManage(myRole) && !own && memberRole != kOwner && (memberRole != kAdmin || myRole == kOwner);
}

bool GroupMemberMenu::mayChangeRole(const QString &myRole, const QString &memberRole, bool own) {
    return myRole == kOwner && !own && memberRole != kOwner;
}

QList<GroupMemberMenu::Entry> GroupMemberMenu::entries(const QString &myRole, const QString &memberRole,
                                                       bool silenced, bool own) {
    QList<Entry> entries;
    if (mayChangeRole(myRole, memberRole, own)) {
        // A role that is neither of these two gets no role entry, even though `mayChangeRole`
        // allows the owner to act on it.
        if (memberRole == kMember) {
            entries.append({kAdmin, QStringLiteral("Сделать админом")});
        } else if (memberRole == kAdmin) {
            entries.append({kMember, QStringLiteral("Снять права админа")});
        }
    }
    if (mayModerate(myRole, memberRole, own)) {
        if (silenced) {
            entries.append({QStringLiteral("voice"), QStringLiteral("Вернуть голос")});
        } else {
            entries.append({QStringLiteral("hour"), QStringLiteral("Заглушить на час")});
            entries.append({QStringLiteral("day"), QStringLiteral("Заглушить на сутки")});
            entries.append({QStringLiteral("forever"), QStringLiteral("Заглушить навсегда")});
        }
        entries.append({QStringLiteral("remove"), QStringLiteral("Удалить из группы")});
        entries.append({QStringLiteral("ban"), QStringLiteral("Заблокировать")});
    }
    return entries;
}

QString GroupMemberMenu::label(const QString &role) {
    if (role == kOwner) {
        return QStringLiteral("создатель");
    }
    if (role == kAdmin) {
        return QStringLiteral("админ");
    }
    return {};
}

// With `now` = 1,000, "hour" gives 3,601,000. Callers must tell 0, which lifts the silence, from
// an empty result, which means the entry is about something else, such as "ban" or "admin".
std::optional<qint64> GroupMemberMenu::silenceUntil(const QString &value, qint64 now) {
    if (value == QLatin1String("hour")) {
        return now + kHour;
    }
    if (value == QLatin1String("day")) {
        return now + kDay;
    }
    if (value == QLatin1String("forever")) {
        return kForever;
    }
    if (value == QLatin1String("voice")) {
        return 0;
    }
    return std::nullopt;
}

} // namespace tazu
