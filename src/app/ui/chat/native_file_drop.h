#pragma once

#include "app/ui/chat/file_intake.h"

#include <QObject>

#include <functional>

class QWidget;

namespace tazu {

// The drop target around a page: while enabled, files dragged over it are
// reported by hover and handed over on drop. The desktop drop support
// fills this in; until then it only keeps what the page gives it.
class NativeFileDrop final : public QObject {
    Q_OBJECT

public:
    using OnFiles = std::function<void(QList<IncomingFile>)>;
    using OnHover = std::function<void(bool)>;

    NativeFileDrop(QWidget &page, OnFiles onFiles, OnHover onHover)
        : QObject(&page), _onFiles(std::move(onFiles)), _onHover(std::move(onHover)) {}

    void setEnabled(bool on) { _enabled = on; }
    [[nodiscard]] bool enabled() const { return _enabled; }

private:
    OnFiles _onFiles;
    OnHover _onHover;
    bool _enabled = false;
};

} // namespace tazu
