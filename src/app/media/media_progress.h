#pragma once

#include <QObject>

namespace tazu {

// The download progress of one media file, from 0 to 1, for the views that
// draw it while the file arrives.
class MediaProgress final : public QObject {
    Q_OBJECT

public:
    [[nodiscard]] double value() const { return _value; }
    void set(double value);

signals:
    void changed();

private:
    double _value = 0.0;
};

} // namespace tazu
