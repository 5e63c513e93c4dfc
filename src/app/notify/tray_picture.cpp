/*
 * Joins the data folder and a fixed relative asset path without checking the file exists.
 */
#include "app/notify/tray_picture.h"

#include "app/app_config.h"

namespace tazu {

namespace {

constexpr auto kTrayAsset = "assets/tray/tazu.png";

} // namespace

QString bundleTrayPicture() {
    return AppConfig::dataFolder() + QLatin1Char('/') + QLatin1String(kTrayAsset);
}

} // namespace tazu
