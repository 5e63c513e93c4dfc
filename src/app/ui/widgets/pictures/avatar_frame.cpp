/*
 * Keeps the fixed properties of the frames in one constant table, and each accessor reads the row
 * at the frame's own index. The rows must therefore stand in the order of the Kind enumerators: a
 * row moved alone would give one frame another's id, label and insets.
 */
#include "app/ui/widgets/pictures/avatar_frame.h"

#include "app/ui/widgets/pictures/look_table.h"

#include <QStringView>

#include <array>

namespace tazu {

namespace {

// top and side are shares of the avatar's diameter: at 100 pixels the crown takes 42 above and 14
// on each other side.
struct Row {
    QStringView id;
    QStringView label;
    double top;
    double side;
};

// Crown and ears only rise higher; they do not widen the frame.
constexpr std::array<Row, 10> kRows{{
    {u"neon", u"Неон", 0.14, 0.14},
    {u"rainbow", u"Радуга", 0.14, 0.14},
    {u"gold", u"Золото", 0.14, 0.14},
    {u"fire", u"Пламя", 0.2, 0.2},
    {u"ice", u"Лёд", 0.14, 0.14},
    {u"hearts", u"Сердечки", 0.2, 0.2},
    {u"stars", u"Звёзды", 0.2, 0.2},
    {u"wreath", u"Венок", 0.2, 0.2},
    {u"cat", u"Ушки", 0.3, 0.14},
    {u"crown", u"Корона", 0.42, 0.14},
}};

} // namespace

std::optional<AvatarFrame> AvatarFrame::byId(const std::optional<QString> &id) {
    return look::byIdIn<AvatarFrame>(kRows, id);
}

const QList<AvatarFrame> &AvatarFrame::all() {
    static const QList<AvatarFrame> frames = look::valuesOf<AvatarFrame>(kRows);
    return frames;
}

QString AvatarFrame::id() const {
    return kRows[index()].id.toString();
}

QString AvatarFrame::label() const {
    return kRows[index()].label.toString();
}

double AvatarFrame::top() const {
    return kRows[index()].top;
}

double AvatarFrame::sideInset() const {
    return kRows[index()].side;
}

} // namespace tazu
