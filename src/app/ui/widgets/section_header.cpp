/*
 * Sets a single text label into a column with fixed margins. The title is kept in the label alone,
 * so setTitle and title both go through it.
 */
#include "app/ui/widgets/section_header.h"

#include "app/ui/kit/text_label.h"

#include <QVBoxLayout>

namespace tazu {

namespace {

constexpr int kHeaderInsetH = 16;
constexpr int kAbove = 18;
constexpr int kBelow = 4;
constexpr int kTextPx = 14;

} // namespace

SectionHeader::SectionHeader(const QString &title, QWidget *parent)
    : QWidget(parent), _label(new TextLabel(title, kTextPx, QFont::Medium, TextLabel::Tone::primary)) {
    auto *column = new QVBoxLayout(this);
    // The space above is 18 and below 4, which ties the heading to the rows that follow it.
    column->setContentsMargins(kHeaderInsetH, kAbove, kHeaderInsetH, kBelow);
    column->setSpacing(0);
    column->addWidget(_label);
}

void SectionHeader::setTitle(const QString &title) {
    _label->setText(title);
}

const QString &SectionHeader::title() const {
    return _label->text();
}

} // namespace tazu
