#pragma once

#include "app/ui/kit/icon.h"
#include "app/ui/kit/pressable.h"

#include <QWidget>

class QHBoxLayout;

namespace tazu {

// A white icon button for the black bar of the media viewers.
class ViewerButton final : public Pressable {
    Q_OBJECT

public:
    ViewerButton(Icon icon, const QString &tooltip, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Icon _icon;
};

// The black top bar of a full-window media viewer: a back button at the
// left, the viewer's actions at the right, all in white.
class ViewerBar final : public QWidget {
    Q_OBJECT

public:
    explicit ViewerBar(QWidget *parent = nullptr);

    ViewerButton *addAction(const Icon &icon, const QString &tooltip);
    [[nodiscard]] ViewerButton &back() const { return *_back; }

signals:
    void backRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ViewerButton *_back;
    QHBoxLayout *_actions;
};

} // namespace tazu
