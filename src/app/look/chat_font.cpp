/*
 * Maps each chat font to the family name under which Qt looks it up.
 */
#include "app/look/chat_font.h"

namespace tazu {

QString familyOf(ChatFont font) {
    switch (font) {
    case ChatFont::roboto:
        return QStringLiteral("Roboto");
    case ChatFont::system:
        // A null name stands for no particular family.
        return QString();
    case ChatFont::inter:
        return QStringLiteral("Inter");
    case ChatFont::ptSans:
        return QStringLiteral("PT Sans");
    case ChatFont::nunito:
        return QStringLiteral("Nunito");
    case ChatFont::lora:
        return QStringLiteral("Lora");
    case ChatFont::mono:
        return QStringLiteral("JetBrains Mono");
    }
    // Reached only by a value outside the enumerators; treated like the system font.
    return QString();
}

} // namespace tazu
