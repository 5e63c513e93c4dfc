#pragma once

#include "app/ui/kit/icon.h"
#include "app/ui/kit/pressable.h"

namespace tazu {

// A round 40 px button showing only an icon; its tooltip names it.
class IconButton final : public Pressable {
    Q_OBJECT

public:
    static constexpr int kEdge = 40;

    IconButton(Icon icon, const QString &tooltip, QWidget *parent = nullptr);

    // A tighter circle round the same icon, where a row is short of room.
    void setEdge(int edge);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Icon _icon;
    int _edge = kEdge;
};

} // namespace tazu
