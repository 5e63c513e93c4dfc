#pragma once

#include <QWidget>

namespace tazu {

// The chat list's slot for a banner that offers the program's other builds;
// this build is the desktop one, so it stays empty and takes no room.
class DownloadAppBanner final : public QWidget {
    Q_OBJECT

public:
    explicit DownloadAppBanner(QWidget *parent = nullptr) : QWidget(parent) { setFixedSize(0, 0); }
};

} // namespace tazu
