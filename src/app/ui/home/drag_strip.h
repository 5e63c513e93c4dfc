#pragma once

#include <QWidget>

namespace tazu {

// The thin strip over the list pane's edge that resizes it: a drag reports
// each horizontal step and its end; a double click asks for the default width.
class DragStrip final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 9;

    explicit DragStrip(QWidget *parent = nullptr);

signals:
    void dragged(double dx);
    void released();
    void reset();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    std::optional<double> _lastX;
};

} // namespace tazu
