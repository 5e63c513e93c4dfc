#pragma once

#include <QObject>

namespace tazu {

// A progress from 0 to 1 that views draw as it moves: a media file's
// download, a round video's playback.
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
