#include "app/ui/kit/centred_column.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tazu {

QVBoxLayout *addCentredColumn(QWidget &screen, int maxWidth, int margin) {
    auto *scroll = new QScrollArea(&screen);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto *page = new QWidget(scroll);
    page->setAutoFillBackground(false);
    scroll->setWidget(page);
    auto *outer = new QVBoxLayout(&screen);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    auto *column = new QWidget(page);
    column->setMaximumWidth(maxWidth);
    auto *row = new QHBoxLayout(page);
    row->setContentsMargins(margin, margin, margin, margin);
    row->addStretch();
    row->addWidget(column, 1);
    row->addStretch();

    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch();
    return layout;
}

QVBoxLayout *addPageColumn(QWidget &page, QWidget *bar, int maxWidth, int margin) {
    auto *body = new QWidget;
    auto *outer = new QVBoxLayout(&page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(bar);
    outer->addWidget(body, 1);
    QVBoxLayout *column = addCentredColumn(*body, maxWidth, margin);
    delete column->takeAt(0);
    return column;
}

} // namespace tazu
