#pragma once

#include "app/ui/kit/modal_layer.h"

#include <QStringList>

class QVBoxLayout;

namespace tazu {

class Button;

// A modal dialog: a title, an optional text, optional content of the
// caller's and a row of text buttons at the bottom right. The choice is the
// index of the button pressed, or none when dismissed.
class Dialog final : public ModalLayer {
    Q_OBJECT

public:
    Dialog(QWidget *host, const QString &title, const QString &body, const QStringList &actions);

    // Placed between the text and the buttons; the dialog keeps it.
    void setContent(QWidget *content);
    [[nodiscard]] Button *action(int index) const;
    // Widens the panel's limit for content that needs more room.
    void setMaxWidth(int width);

protected:
    [[nodiscard]] QRect _panelRect(double t) const override;

private:
    QVBoxLayout *_column;
    QList<Button *> _actions;
    int _maxWidth;
};

} // namespace tazu
