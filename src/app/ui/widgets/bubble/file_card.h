#pragma once

#include <QRectF>
#include <QString>

class QPainter;

namespace tazu {

class Icon;
struct AppTheme;

// The look shared by the cards of files in messages: a round badge in the
// bubble's accent holding an icon, and to its right the name over the size.
namespace FileCard {

inline constexpr double kBadge = 46;
inline constexpr double kGap = 10;
inline constexpr double kHeight = 50;

void paint(QPainter &painter, const QRectF &box, const Icon &icon, const QString &name, const QString &detail,
           bool mine, const AppTheme &theme);

} // namespace FileCard

} // namespace tazu
