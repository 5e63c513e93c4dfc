#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace tazu {

enum class PictureChoice { pick, remove };

// The sheet that offers to pick a new picture or remove the current one,
// over `context`'s window; none when dismissed.
[[nodiscard]] QCoro::Task<std::optional<PictureChoice>> askPictureChoice(QWidget &context, QString title,
                                                                         QString pickLabel, QString removeLabel);

} // namespace tazu
