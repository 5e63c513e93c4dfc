#pragma once

#include <QString>

class QWidget;

namespace tazu {

class Dialog;

// The dialog "Вход по QR-коду" over `context`'s window: the group's invite
// link as a QR code on a white panel and as text under it; "Копировать
// ссылку" puts the link on the clipboard and closes. Gives the dialog, shown.
Dialog *showGroupQr(QWidget &context, const QString &link);

} // namespace tazu
