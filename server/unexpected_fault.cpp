#include "unexpected_fault.h"

#include <cstdio>
#include <exception>

namespace tazu::server {

void reportFault(const FaultObserver &observer, const QString &fault) {
    std::fprintf(stderr, "сервер: сбой обработки %s\n", qPrintable(fault));
    if (observer) {
        observer(fault);
    }
}

void runGuarded(const FaultObserver &observer, const QString &where, const std::function<void()> &step) {
    try {
        step();
    } catch (const std::exception &error) {
        reportFault(observer, QStringLiteral("%1: %2").arg(where, QString::fromUtf8(error.what())));
    }
}

} // namespace tazu::server
