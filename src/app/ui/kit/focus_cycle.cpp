#include "app/ui/kit/focus_cycle.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>

namespace tazu {

QList<QWidget *> focusChain(const QWidget &within) {
    QList<QWidget *> chain;
    for (QWidget *child : within.findChildren<QWidget *>()) {
        if (child->isVisibleTo(&within) && child->isEnabled() && (child->focusPolicy() & Qt::TabFocus) &&
            !child->focusProxy()) {
            chain.append(child);
        }
    }
    std::stable_sort(chain.begin(), chain.end(), [&within](const QWidget *a, const QWidget *b) {
        const QPoint pa = a->mapTo(&within, QPoint(0, 0));
        const QPoint pb = b->mapTo(&within, QPoint(0, 0));
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    return chain;
}

void cycleFocus(const QWidget &within, bool next) {
    const QList<QWidget *> chain = focusChain(within);
    if (chain.isEmpty()) {
        return;
    }
    const QWidget *current = QApplication::focusWidget();
    qsizetype at = -1;
    for (qsizetype i = 0; i < chain.size(); ++i) {
        if (chain[i] == current || chain[i]->isAncestorOf(current)) {
            at = i;
            break;
        }
    }
    const qsizetype size = chain.size();
    const qsizetype to = at < 0 ? 0 : (at + (next ? 1 : size - 1)) % size;
    chain[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

} // namespace tazu
