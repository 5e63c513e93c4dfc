#include "app/notify/tray_picture.h"

#include <QCoreApplication>

namespace tazu {

namespace {

constexpr auto kTrayAsset = "assets/tray/tazu.png";

} // namespace

QString bundleTrayPicture() {
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kTrayAsset);
}

} // namespace tazu
