#pragma once

class QObject;

namespace tazu {

// The toolkit's own texts in Russian: Qt's catalogue, and the few texts its
// Russian catalogue leaves in English (the kinds of files in the file picker).
// The translators live as long as `owner`.
void loadQtRussian(QObject &owner);

} // namespace tazu
