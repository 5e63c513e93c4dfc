// Checks the committed screenshots of the media viewers
// (docs/screens/photo-viewer.png and video-viewer.png, written by this test
// under Xvfb when TAZU_WRITE_SCREENS is set): a photo fitted on black under
// the viewer's bar, and a video held at its first frame with its controls.
//
// Exempt, because the viewers fix them: the black page and bar with white
// icons, whatever the theme.

#include "ui/chat/viewers/viewer_world.h"

#include "app/media/media_player.h"
#include "app/ui/chat/viewers/photo_viewer_page.h"
#include "app/ui/chat/viewers/video_viewer_page.h"
#include "app/ui/root/navigator.h"
#include "app/ui/widgets/video_view.h"
#include "fixtures/client_services.h"

#include <QFile>
#include <QTemporaryDir>

namespace tazu::test {
namespace {

class ViewerScreens : public ViewerWorld {
protected:
    void SetUp() override {
        ViewerWorld::SetUp();
        navigator.resize(720, 480);
    }
    void check(const QString &name) {
        QApplication::processEvents();
        checkScreen(navigator.grab().toImage(), QStringLiteral(TAZU_SOURCE_DIR "/docs/screens/%1.png").arg(name));
    }
};

TEST_F(ViewerScreens, Photo) {
    navigator.push(new PhotoViewerPage(services->providers, QStringLiteral("m1"),
                                       encodePicture(patternImage(640, 420, 4), "PNG"), QStringLiteral("a.png"),
                                       std::nullopt));
    check(QStringLiteral("photo-viewer"));
}

TEST_F(ViewerScreens, VideoWithItsControls) {
    QTemporaryDir dir;
    makeClip(dir.filePath(QStringLiteral("clip.mp4")), ClipSpec{QSize(640, 360), 2.0});
    QFile file(dir.filePath(QStringLiteral("clip.mp4")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    MediaRef ref;
    ref.mime = QStringLiteral("video/mp4");
    auto *page = new VideoViewerPage(services->providers, navigator, ref, file.readAll());
    navigator.push(page);
    ASSERT_TRUE(spinUntil([&] { return page->player() && page->player()->playing(); }));
    holdFrameAt(*page->player(), 0);
    check(QStringLiteral("video-viewer"));
}

} // namespace
} // namespace tazu::test
