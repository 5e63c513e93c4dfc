#pragma once

class QAccessibleInterface;
class QObject;
class QString;

namespace tazu {

// Makes the feed's rows readable by screen readers: the feed is a list
// whose items are the rows on screen, each named by its plain text.
QAccessibleInterface *feedAccessibleFactory(const QString &className, QObject *object);

} // namespace tazu
