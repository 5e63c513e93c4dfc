#include "util/detached.h"

#include "util/error.h"

#include <cstdio>

namespace tazu {

QString errorMessage(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const TazuError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("неизвестная ошибка");
    }
}

void reportDetachedFailure(const QString &what, std::exception_ptr error) {
    std::fprintf(stderr, "%s: %s\n", qUtf8Printable(what), qUtf8Printable(errorMessage(std::move(error))));
}

} // namespace tazu
