#pragma once

#include <QWidget>

namespace tazu {

class Providers;

// The detail pane of the wide layout while no page is open: the theme's
// wallpaper with a hint in a pill at its centre.
class EmptyDetail final : public QWidget {
    Q_OBJECT

public:
    static const QString kHint;

    explicit EmptyDetail(Providers &providers, QWidget *parent = nullptr);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *_wallpaper;
    QWidget *_pill;
};

} // namespace tazu
