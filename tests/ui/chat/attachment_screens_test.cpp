// Checks the committed screenshots of attachments in messages
// (docs/screens/chat-attachments-{light,dark}.png, written by this test
// under Xvfb when TAZU_WRITE_SCREENS is set): a photo, a GIF, an inline
// video playing (held at its first frame), a file card and a photo still
// uploading with its progress. Motion is off, so the GIF and the rings
// stand still. No text is cut.
//
// Exempt, because the attachments fix them: the white text of the pill on
// its black 45 % label over the video, and the 44 px ring.

#include "ui/chat/attachments_world.h"

#include "app/media/media_player.h"
#include "app/media/media_service.h"
#include "app/ui/chat/attachments/media_views.h"
#include "app/ui/chat/attachments/video_attachment.h"
#include "app/ui/kit/animation.h"
#include "app/ui/kit/theme_manager.h"
#include "fixtures/client_services.h"

#include <QFile>
#include <QTemporaryDir>

namespace tazu::test {
namespace {

constexpr double kColumn = 180;

class AttachmentScreens : public AttachmentsWorld, public ::testing::WithParamInterface<bool> {
protected:
    AttachmentScreens() : theme([]() -> QCoro::Task<std::optional<bool>> { co_return std::nullopt; }) {}

    void SetUp() override {
        AttachmentsWorld::SetUp();
        Animation::setReducedMotion(true);
        services = std::make_unique<ClientServices>(*bob);
        theme.attach(list.area);
        theme.setMode(GetParam() ? ThemeMode::dark : ThemeMode::light);
        list.area.resize(400, 430);
    }
    void TearDown() override {
        views.clear();
        services.reset();
        Animation::setReducedMotion(false);
        AttachmentsWorld::TearDown();
    }

    QWidget &place(const ChatMessage &m, bool mine, QPoint at) {
        views.push_back(buildAttachment(services->providers, m, *m.media(), mine, kColumn, {}, list.viewport()));
        views.back()->move(at);
        views.back()->show();
        return *views.back();
    }

    static ChatMessage local(const QString &kind, const QByteArray &bytes, const QString &mime, QSize size) {
        ChatMessage m(1, QStringLiteral("local-%1").arg(kind), 0, 0, 1, std::nullopt, false, std::nullopt,
                      MsgStatus::sending);
        MediaRef ref;
        ref.mime = mime;
        ref.size = bytes.size();
        ref.w = size.width();
        ref.h = size.height();
        ref.dur = kind == u"video" ? std::optional<double>(1.0) : std::nullopt;
        ref.thumb = encodePicture(patternImage(32, 24, 9), "JPEG", 60);
        Json extra = Json::object();
        extra["media"] = ref.toJson();
        m.content = MessageContent(kind, {}, std::nullopt, extra);
        m.bytes = bytes;
        return m;
    }

    ThemeManager theme;
    ScrollList list;
    std::unique_ptr<ClientServices> services;
    std::vector<std::unique_ptr<QWidget>> views;
};

TEST_P(AttachmentScreens, PhotoGifVideoFileAndAnUpload) {
    ChatsModel::MediaSend photoOptions;
    photoOptions.width = 320;
    photoOptions.height = 240;
    const ChatMessage photo = received(
        send(encodePicture(patternImage(320, 240, 3), "PNG"), QStringLiteral("image/png"), QStringLiteral("photo"),
             photoOptions));
    (void)runSync(bob->media().fetch(*photo.media()));
    ChatsModel::MediaSend fileOptions;
    fileOptions.name = QStringLiteral("Отчёт за квартал.pdf");
    const ChatMessage file =
        received(send(QByteArray(345'678, 'p'), QStringLiteral("application/pdf"), QStringLiteral("file"), fileOptions));

    QTemporaryDir dir;
    makeClip(dir.filePath(QStringLiteral("clip.mp4")),
             ClipSpec{.size = QSize(320, 180), .seconds = 1.0, .still = true});
    QFile clipFile(dir.filePath(QStringLiteral("clip.mp4")));
    ASSERT_TRUE(clipFile.open(QIODevice::ReadOnly));
    ChatMessage video = local(QStringLiteral("video"), clipFile.readAll(), QStringLiteral("video/mp4"), {320, 180});
    ChatMessage uploading = local(QStringLiteral("photo"), encodePicture(patternImage(320, 240, 5), "PNG"),
                                  QStringLiteral("image/png"), {320, 240});
    uploading.progress = 0.4;
    uploading.upload = UploadProgress{UploadPhase::uploading, 400'000, 1'000'000};

    place(photo, false, {12, 12});
    place(local(QStringLiteral("photo"), makeGif(QSize(160, 120)), QStringLiteral("image/gif"), {160, 120}), false,
          {206, 12});
    auto &clip = static_cast<VideoAttachment &>(place(video, false, {12, 160}));
    place(uploading, true, {206, 160});
    place(file, false, {12, 350});

    ASSERT_TRUE(spinUntil([&] { return clip.playing(); }));
    holdFrameAt(*clip.player(), 0);
    // The held frame reaches the view a moment later on a loaded machine; the clip's stripes are bright.
    ASSERT_TRUE(spinUntil([&] {
        const QImage shown = clip.grab().toImage();
        return shown.pixelColor(shown.width() / 4, shown.height() / 2).value() > 100;
    }));
    const QString path = QStringLiteral(TAZU_SOURCE_DIR "/docs/screens/chat-attachments-%1.png")
                             .arg(GetParam() ? QStringLiteral("dark") : QStringLiteral("light"));
    // The decoded frame comes out a shade or a line apart from run to run (checked bright above); its
    // corners, where the duration and the sound mark sit, are still compared.
    const QRect frame(clip.mapTo(&list.area, QPoint()), clip.size());
    const QRect middle = frame.adjusted(0, frame.height() / 4, 0, -frame.height() / 4);
    checkScreen(withCommittedArea(list.area.grab().toImage(), middle, path), path);
    for (const DrawnText &t : recordTexts(list.area)) {
        EXPECT_TRUE(t.clip.isEmpty() || t.clip.adjusted(-0.5, -0.5, 0.5, 0.5).contains(t.box))
            << "cut: " << t.text.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Themes, AttachmentScreens, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Dark" : "Light"; });

} // namespace
} // namespace tazu::test
