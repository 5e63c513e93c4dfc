#pragma once

#include <QCoroTask>
#include <QString>

namespace tazu {

// Opens a received file with the desktop's default application; the state
// error "Нет приложения, которое открывает этот файл" when none takes it.
// The MIME type is not needed on this platform.
QCoro::Task<void> openReceived(QString path, QString mime);

} // namespace tazu
