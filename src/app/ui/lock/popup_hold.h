#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

namespace tazu {

// Keeps what stands over the window beside its routes (dialogs, menus,
// sheets, snack bars) out of sight while a lock page covers the app: those
// on screen hide when the first page comes up, those shown meanwhile hide
// at once, none takes the keyboard, and all come back when the last page
// goes. Tooltips are left alone: they close with the covered widget they
// belong to, and the ones still possible are the lock page's or the call's.
// The window's own other windows (file pickers, context menus) cannot
// wait hidden in it: they close, a dialog as a cancel, when the first page
// comes up or whenever one shows while covered.
class PopupHold final : public QObject {
    Q_OBJECT

public:
    // How the last page went.
    enum class End { unlocked, signedOut };

    // Over `window`, whose child `routes` holds the lock pages.
    PopupHold(QWidget &window, QWidget &routes);

    // A lock page came up.
    void hold();
    // A lock page went. After the last one the popups come back; after a
    // sign-out behind the lock the dialogs close instead, their content
    // belonging to the account gone.
    void release(End end);
    // Whether `widget` is part of a popup held now.
    [[nodiscard]] bool holds(const QWidget &widget) const;
    // Closes at once everything of the account over the window, held or
    // not: dialogs, menus and sheets dismiss unseen, the rest hides, the
    // snack bars go with those waiting, the window's other windows close.
    void dismissAll();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    [[nodiscard]] bool _isPopup(const QObject &child) const;
    void _take(QWidget &popup);
    void _closeWindows();

    struct Held {
        QPointer<QWidget> popup;
        // Enabled before it was held; a popup disabled by its owner stays so.
        bool enabled;
    };

    QWidget &_window;
    QWidget &_routes;
    // Watches the application for windows shown while covered.
    QObject *_windows;
    int _covers = 0;
    // Bottom to top, as they stood.
    QList<Held> _held;
};

} // namespace tazu
