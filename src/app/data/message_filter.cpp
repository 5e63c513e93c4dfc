#include "app/data/message_filter.h"

namespace tazu {

QString label(MessageFilter filter) {
    switch (filter) {
    case MessageFilter::all:
        return QStringLiteral("Все");
    case MessageFilter::media:
        return QStringLiteral("Фото и видео");
    case MessageFilter::files:
        return QStringLiteral("Файлы");
    case MessageFilter::links:
        return QStringLiteral("Ссылки");
    case MessageFilter::voice:
        break;
    }
    return QStringLiteral("Голосовые");
}

} // namespace tazu
