#include "app/state/avatar_history.h"

#include "app/net/api.h"
#include "app/account/account_context.h"
#include "protocol/j.h"
#include "protocol/media_id.h"

namespace tazu {

namespace {

// A media id of an entry; a text of any other form is none.
std::optional<QString> historyShotId(const J &item, std::string_view key) {
    const std::optional<QString> text = item.strOrNull(key);
    return text && isMediaId(*text) ? text : std::nullopt;
}

} // namespace

QCoro::Task<QList<AvatarShot>> AvatarHistory::load(qint64 userId) {
    Api &api = _account.api();
    auto getting = api.get(QStringLiteral("/api/users/") + QString::number(userId) + QStringLiteral("/avatars"));
    const J answer = co_await std::move(getting);
    QList<AvatarShot> shots;
    for (const J &item : answer.objList("items")) {
        shots.append(AvatarShot{historyShotId(item, "avatar"), historyShotId(item, "avatarAnim")});
    }
    co_return shots;
}

} // namespace tazu
