#pragma once

#include "app/rtc/rtc_types.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace tazu {

class CallViewHost;

// The sources in the picker's order, screens first, and their tile labels.
struct PickerTiles {
    QList<RtcDisplaySource> sources;
    QStringList labels;
};
[[nodiscard]] PickerTiles pickerTiles(const QList<RtcDisplaySource> &sources);

// The dialog "Что показать собеседнику?" over `host`: the chosen source's id,
// or none when cancelled or dismissed.
QCoro::Task<std::optional<QString>> pickScreenSource(QWidget &host, QList<RtcDisplaySource> sources);

// The screen button: stops sharing, or asks for a source and shares it.
// "Не нашлось, что показать" shows over `context`'s window when there is none.
QCoro::Task<void> shareScreen(QWidget &context, CallViewHost &host);

} // namespace tazu
