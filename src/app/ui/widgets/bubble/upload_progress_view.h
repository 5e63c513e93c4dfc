#pragma once

#include "app/data/upload_progress.h"

#include <QWidget>

namespace tazu {

class LinearProgress;

// The state of an upload under the attachment of a message being sent: a
// 3 px bar (moving without a level while the server confirms) and the
// progress text in at most two lines.
class UploadProgressView final : public QWidget {
    Q_OBJECT

public:
    explicit UploadProgressView(UploadProgress progress, QWidget *parent = nullptr);

    void setProgress(UploadProgress progress);
    [[nodiscard]] const UploadProgress &progress() const { return _progress; }
    [[nodiscard]] LinearProgress &bar() const { return *_bar; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    // The label as painted at the current width: at most two lines.
    [[nodiscard]] QStringList labelLines() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    [[nodiscard]] QStringList _linesFor(int width) const;

    UploadProgress _progress;
    LinearProgress *_bar;
};

} // namespace tazu
