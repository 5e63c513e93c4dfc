/*
 * Moves a label into a new parentless box, padded at the sides and below; whoever calls it must
 * give the box a parent.
 */
#include "app/ui/settings/inset_note.h"

#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/text_label.h"

#include <QVBoxLayout>

namespace tazu {

namespace {

constexpr int kBelow = 8;

} // namespace

QWidget *insetNote(TextLabel *label) {
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(kit::kRowPaddingH, 0, kit::kRowPaddingH, kBelow);
    label->setWordWrap(true);
    column->addWidget(label);
    return box;
}

} // namespace tazu
