#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace tazu {

class PictureSources;

// Asks where to save a file, proposing `name`; none when the user closed
// the dialog without a choice.
using SavePicker = std::function<QCoro::Task<std::optional<QString>>(QWidget &context, QString name)>;

// The desktop's save-file dialog, titled "Сохранить".
[[nodiscard]] SavePicker desktopSavePicker();

// Saves bytes the user is looking at: with a media id once into the
// download folder (an unchanged earlier copy is found again), without one
// wherever `picker` says. Shows "Сохранено" or "Не удалось сохранить: …"
// while `context` is still there.
QCoro::Task<void> saveBytes(QWidget &context, PictureSources &sources, QString name, QByteArray bytes, QString id,
                            SavePicker picker = desktopSavePicker());

} // namespace tazu
