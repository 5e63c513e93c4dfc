/*
 * Keeps the stored ids and shown labels of the effects in one table, from which lookup by id, the
 * full list and both getters read.
 */
#include "app/ui/widgets/profile/profile_effect.h"

#include "app/ui/widgets/pictures/look_table.h"

#include <QStringView>

#include <array>

namespace tazu {

namespace {

struct Row {
    QStringView id;
    QStringView label;
};

// The order must be that of `ProfileEffect::Kind`, because `index()` picks the row: `sparkles` is
// 2 and reads the third row.
constexpr std::array<Row, 8> kRows{{
    {u"snow", u"Снег"},
    {u"hearts", u"Сердечки"},
    {u"sparkles", u"Искры"},
    {u"confetti", u"Конфетти"},
    {u"bubbles", u"Пузыри"},
    {u"leaves", u"Листопад"},
    {u"fireflies", u"Светлячки"},
    {u"sakura", u"Сакура"},
}};

} // namespace

std::optional<ProfileEffect> ProfileEffect::byId(const std::optional<QString> &id) {
    return look::byIdIn<ProfileEffect>(kRows, id);
}

const QList<ProfileEffect> &ProfileEffect::all() {
    static const QList<ProfileEffect> effects = look::valuesOf<ProfileEffect>(kRows);
    return effects;
}

QString ProfileEffect::id() const {
    return kRows[index()].id.toString();
}

QString ProfileEffect::label() const {
    return kRows[index()].label.toString();
}

} // namespace tazu
