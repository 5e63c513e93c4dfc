#pragma once

#include "util/completer.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace tazu {

class Animation;

// The base of dialogs, menus and sheets: a layer over a host widget with a
// panel on a scrim. It takes the pointer and keeps Tab inside the panel;
// Escape or a click outside the panel dismisses it. Its choice, an index
// or none for a dismissal, is delivered without blocking the event loop,
// through open() or result(). After closing the layer deletes itself.
class ModalLayer : public QWidget {
    Q_OBJECT

public:
    ~ModalLayer() override;

    // Shows the layer with its entrance.
    void present();
    // Presents the layer and waits for its choice.
    [[nodiscard]] QCoro::Task<std::optional<int>> open();
    // The choice, once made; valid after the layer is gone.
    [[nodiscard]] Completer<std::optional<int>>::Awaiter result() const { return _done.future(); }
    [[nodiscard]] bool isFinished() const { return _done.isCompleted(); }
    // Whether its entrance is over and the panel stands where it stays.
    [[nodiscard]] bool isShown() const { return _shown == 1 && !isFinished(); }

    // Whether Escape and a click outside dismiss it.
    void setDismissible(bool on) { _dismissible = on; }
    // Closes with `choice`; later calls change nothing.
    void finish(std::optional<int> choice);
    void dismiss() { finish(std::nullopt); }

    [[nodiscard]] QWidget *panel() const { return _panel; }

signals:
    // The choice was made: an index, or -1 for a dismissal.
    void chosen(int choice);

protected:
    struct Corners {
        double top = 0;
        double bottom = 0;
    };

    ModalLayer(QWidget *host, Corners corners, bool scrim);

    // Where the panel stands at entrance progress `t` (0 hidden, 1 shown).
    [[nodiscard]] virtual QRect _panelRect(double t) const = 0;
    // Moves the panel to where it stands now.
    void _place();
    // A dialog panel centred in the layer at entrance progress `t`, within
    // `most` and the layer's margins: as large as `most` when `fill`, else
    // as its layout asks (at least the dialog's minimum width).
    [[nodiscard]] QRect _centred(QSize most, bool fill, double t) const;
    [[nodiscard]] double _progress() const { return _shown; }

    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    QPointer<QWidget> _host;
    QWidget *_panel;
    Animation *_animation;
    Completer<std::optional<int>> _done;
    QPointer<QWidget> _previousFocus;
    bool _scrim;
    bool _dismissible = true;
    double _shown = 0;
};

} // namespace tazu
