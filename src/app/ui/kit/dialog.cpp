#include "app/ui/kit/dialog.h"

#include "app/ui/kit/button.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/text_label.h"

#include <QHBoxLayout>
#include <QVBoxLayout>


namespace tazu {

namespace {

constexpr int kDialogMaxWidth = 560;
constexpr int kDialogTitleGap = 16;
constexpr int kActionsGap = 24;
constexpr int kActionSpacing = 8;

} // namespace

Dialog::Dialog(QWidget *host, const QString &title, const QString &body, const QStringList &actions)
    : ModalLayer(host, {kit::kDialogRadius, kit::kDialogRadius}, true), _column(new QVBoxLayout(panel())),
      _maxWidth(kDialogMaxWidth) {
    _column->setContentsMargins(kit::kDialogPadding, kit::kDialogPadding, kit::kDialogPadding, kit::kDialogPadding);
    _column->setSpacing(0);
    auto *heading = new TextLabel(title, kit::kDialogTitlePx, QFont::Normal, TextLabel::Tone::normal);
    heading->setWordWrap(true);
    _column->addWidget(heading);
    if (!body.isEmpty()) {
        _column->addSpacing(kDialogTitleGap);
        auto *text = new TextLabel(body, kit::kDialogBodyPx, QFont::Normal, TextLabel::Tone::variant);
        text->setWordWrap(true);
        _column->addWidget(text);
    }
    _column->addSpacing(kActionsGap);
    auto *row = new QHBoxLayout;
    row->setSpacing(kActionSpacing);
    row->addStretch(1);
    for (int i = 0; i < actions.size(); ++i) {
        auto *button = new Button(Button::Kind::text, actions[i]);
        connect(button, &Button::clicked, this, [this, i] { finish(i); });
        row->addWidget(button);
        _actions.append(button);
    }
    _column->addLayout(row);
}

void Dialog::setContent(QWidget *content) {
    // After the text, before the buttons' gap and row.
    _column->insertSpacing(_column->count() - 2, kDialogTitleGap);
    _column->insertWidget(_column->count() - 2, content);
}

void Dialog::setMaxWidth(int width) {
    _maxWidth = std::max(kDialogMaxWidth, width);
}

Button *Dialog::action(int index) const {
    return index >= 0 && index < _actions.size() ? _actions[index] : nullptr;
}

QRect Dialog::_panelRect(double t) const {
    return _centred({_maxWidth, QWIDGETSIZE_MAX}, false, t);
}

} // namespace tazu
