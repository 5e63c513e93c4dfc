#include "app/ui/lock/popup_hold.h"

#include "app/ui/kit/animation.h"
#include "app/ui/kit/modal_layer.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/kit/tooltip_bubble.h"

#include <QApplication>
#include <QChildEvent>
#include <QDialog>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace tazu {

namespace {

// A window other than `main` that one of main's widgets opened.
bool ownedWindow(const QWidget &widget, const QWidget &main) {
    if (!widget.isWindow() || &widget == &main) {
        return false;
    }
    for (const QWidget *parent = widget.parentWidget(); parent; parent = parent->parentWidget()) {
        if (parent == &main) {
            return true;
        }
    }
    return false;
}

// A dialog's flow ends as if cancelled.
void closeWindow(QWidget &window) {
    if (auto *dialog = qobject_cast<QDialog *>(&window)) {
        dialog->reject();
    } else {
        window.close();
    }
}

// Closes every window of `main` shown while it is installed on the application.
class WindowsClosed final : public QObject {
public:
    WindowsClosed(QWidget &main, QObject *parent) : QObject(parent), _main(main) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType() &&
            ownedWindow(*static_cast<QWidget *>(watched), _main)) {
            // Not in the middle of its showing.
            QMetaObject::invokeMethod(
                watched,
                [window = QPointer<QWidget>(static_cast<QWidget *>(watched))] {
                    if (window && window->isVisible()) {
                        closeWindow(*window);
                    }
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QWidget &_main;
};

} // namespace

PopupHold::PopupHold(QWidget &window, QWidget &routes)
    : QObject(&window), _window(window), _routes(routes), _windows(new WindowsClosed(window, this)) {}

void PopupHold::hold() {
    if (_covers++ > 0) {
        return;
    }
    // Children made later are watched from the moment they are added, so a
    // popup made before the lock and shown after it is caught too.
    _window.installEventFilter(this);
    QList<QPointer<QWidget>> popups;
    for (QObject *child : _window.children()) {
        if (_isPopup(*child)) {
            child->installEventFilter(this);
            popups.append(static_cast<QWidget *>(child));
        }
    }
    // Hiding one can take another with it (a tooltip of a widget in a dialog).
    for (const QPointer<QWidget> &popup : popups) {
        if (popup && popup->isVisible()) {
            _take(*popup);
        }
    }
    qApp->installEventFilter(_windows);
    _closeWindows();
}

void PopupHold::_closeWindows() {
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && ownedWindow(*window, _window)) {
            closeWindow(*window);
        }
    }
}

void PopupHold::dismissAll() {
    // A popup that hides can take others with it (its tooltip): each is looked at only while it still lives.
    const QObjectList children = _window.children();
    const QList<QPointer<QObject>> alive(children.cbegin(), children.cend());
    for (const QPointer<QObject> &child : alive) {
        if (!child || !_isPopup(*child)) {
            continue;
        }
        auto *popup = static_cast<QWidget *>(child.data());
        popup->hide();
        if (auto *layer = qobject_cast<ModalLayer *>(popup)) {
            // It leaves unseen: its closing runs while it stays hidden.
            layer->dismiss();
        }
    }
    for (TooltipBubble *tooltip : _window.findChildren<TooltipBubble *>(QString(), Qt::FindDirectChildrenOnly)) {
        tooltip->hide();
    }
    for (SnackBarHost *snacks : _window.findChildren<SnackBarHost *>(QString(), Qt::FindDirectChildrenOnly)) {
        snacks->clear();
    }
    _closeWindows();
}

void PopupHold::release(End end) {
    if (_covers == 0 || --_covers > 0) {
        return;
    }
    _window.removeEventFilter(this);
    qApp->removeEventFilter(_windows);
    for (QObject *child : _window.children()) {
        // Null for the children already gone while the window is being destroyed.
        if (child) {
            child->removeEventFilter(this);
        }
    }
    for (const auto &[popup, enabled] : std::exchange(_held, {})) {
        if (!popup) {
            continue;
        }
        popup->setEnabled(enabled);
        Animation::setPausedUnder(*popup, false);
        if (end == End::unlocked) {
            popup->show();
            popup->raise();
        }
    }
    if (end == End::signedOut) {
        dismissAll();
    }
}

bool PopupHold::holds(const QWidget &widget) const {
    for (const Held &held : _held) {
        if (held.popup && (held.popup == &widget || held.popup->isAncestorOf(&widget))) {
            return true;
        }
    }
    return false;
}

bool PopupHold::eventFilter(QObject *watched, QEvent *event) {
    if (watched == &_window) {
        if (event->type() == QEvent::ChildAdded) {
            // Not yet built: only its QObject part is safe to touch here.
            QObject *child = static_cast<QChildEvent *>(event)->child();
            if (child->isWidgetType() && child != &_routes) {
                child->installEventFilter(this);
            }
        }
        return false;
    }
    // Sent once the popup is shown and before anything of it is painted.
    if (event->type() == QEvent::ShowToParent && _isPopup(*watched)) {
        _take(*static_cast<QWidget *>(watched));
    }
    return false;
}

bool PopupHold::_isPopup(const QObject &child) const {
    if (!child.isWidgetType() || &child == &_routes || qobject_cast<const TooltipBubble *>(&child)) {
        return false;
    }
    return child.parent() == &_window && !static_cast<const QWidget &>(child).isWindow();
}

void PopupHold::_take(QWidget &popup) {
    popup.hide();
    if (std::none_of(_held.cbegin(), _held.cend(), [&](const Held &held) { return held.popup == &popup; })) {
        _held.append({&popup, !popup.testAttribute(Qt::WA_ForceDisabled)});
    }
    // Disabled, nothing inside takes the keyboard while hidden, not even a field it focuses itself.
    popup.setEnabled(false);
    Animation::setPausedUnder(popup, true);
}

} // namespace tazu
