#include "app/ui/appearance/view/theme_message_card.h"

#include "app/data/chat_message.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/theme/theme_spec.h"
#include "util/error.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

#include <algorithm>

namespace tazu {

namespace {

constexpr double kMaxWidth = 280;
constexpr int kTextPx = 15;
constexpr double kHeight = 24;

const QString kUnreadable = QStringLiteral("Тема не открылась");

// The theme a message carries, read as installing it would read it.
std::optional<QString> themeName(const ChatMessage &message) {
    if (!message.content) {
        return std::nullopt;
    }
    const Json &extra = message.content->extra();
    const auto it = extra.find("theme");
    if (it == extra.end() || !it->is_object()) {
        return std::nullopt;
    }
    Json copy = *it;
    copy["id"] = "shared";
    try {
        return ThemeSpec::fromJson(J::of(std::move(copy))).name;
    } catch (const TazuError &) {
        return std::nullopt;
    }
}

} // namespace

ThemeMessageCard::ThemeMessageCard(const ChatMessage &message, bool mine, double maxWidth, QWidget *parent)
    : QWidget(parent), _line(lineOf(message)), _mine(mine) {
    setFixedSize(sizeFor(maxWidth).toSize());
    setAccessibleName(_line);
}

QSizeF ThemeMessageCard::sizeFor(double maxWidth) {
    return {std::floor(std::clamp(maxWidth, 0.0, kMaxWidth)), kHeight};
}

QString ThemeMessageCard::lineOf(const ChatMessage &message) {
    const std::optional<QString> name = themeName(message);
    return name ? QStringLiteral("🎨 Тема «%1»").arg(*name) : kUnreadable;
}

void ThemeMessageCard::paintEvent(QPaintEvent *) {
    const TazuColors &colours = ThemeManager::of(this).colors;
    QPainter painter(this);
    const QFont font = kit::font(kTextPx, _line == kUnreadable ? QFont::Normal : QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(QColor::fromRgba(_mine ? colours.textOut : colours.textIn));
    const QString shown = QFontMetricsF(font).elidedText(_line, Qt::ElideRight, width());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

} // namespace tazu
