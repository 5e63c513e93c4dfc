#include "support/fuzz_support.h"

#include <QGuiApplication>

namespace tazu::fuzz {

void ensureApp() {
    if (QCoreApplication::instance() != nullptr) {
        return;
    }
    // Colours and settings need a Gui application; no window is ever shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "tazu-fuzz";
    static char *argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
}

} // namespace tazu::fuzz
