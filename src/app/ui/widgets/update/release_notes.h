#pragma once

#include <QCoroTask>
#include <QStringList>

class QWidget;

namespace tazu {

struct ReleaseManifest;

// The items of a release's notes: a line beginning with "- " starts one,
// any other line continues the last (or starts the first). Blank lines
// count for nothing.
[[nodiscard]] QStringList releaseNoteItems(const QString &notes);

// Shows what is new in the manifest's release over `context`'s window;
// completes when the dialog closes.
QCoro::Task<void> showReleaseNotes(QWidget *context, ReleaseManifest manifest);

} // namespace tazu
