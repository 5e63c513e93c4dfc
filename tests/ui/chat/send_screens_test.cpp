// Checks the committed screenshots of sending (docs/screens/send-*.png,
// written by this test under Xvfb when TAZU_WRITE_SCREENS is set), light and
// dark: the attach sheet, the dialog with a photo strip, a file row and a
// video block while preparing, and the dialog holding back files over the
// limit. The probe is a stub and the video's size is given, so the sizes
// stay the same from run to run; the shot is taken before ffmpeg reports
// any progress. No text is cut.
//
// Exempt, because the dialog fixes them: the error colour of the notices
// and the 120 px strip.

#include "send_dialog_world.h"

#include "app/ui/chat/composer/composer_media.h"
#include "app/ui/kit/bottom_sheet.h"
#include "app/ui/kit/drop_down.h"
#include "app/ui/kit/menu.h"
#include "ui/support/screen_checks.h"

namespace tazu::test {
namespace {

// A probe that reports a 60-second 1080p clip whatever it reads, so that
// the sizes on screen stay the same from run to run.
void stubProbe(StubPrograms &stubs) {
    stubs.add(QStringLiteral("ffprobe"),
              QStringLiteral("echo '{\"streams\":[{\"codec_type\":\"video\",\"width\":1920,\"height\":1080,"
                             "\"duration\":\"60.0\"}],\"format\":{\"duration\":\"60.0\"}}'"));
}

class SendScreens : public SendDialogWorld, public ::testing::WithParamInterface<bool> {
protected:
    SendScreens() {
        theme.setMode(GetParam() ? ThemeMode::dark : ThemeMode::light);
        window.resize(560, 760);
    }

    void check(const QString &name) {
        QApplication::processEvents();
        const QImage now = window.grab().toImage();
        checkScreen(now, QStringLiteral(TAZU_SOURCE_DIR "/docs/screens/%1-%2.png")
                             .arg(name, GetParam() ? QStringLiteral("dark") : QStringLiteral("light")));
        for (const DrawnText &t : recordTexts(window)) {
            EXPECT_TRUE(t.clip.adjusted(-0.5, -0.5, 0.5, 0.5).contains(t.box)) << "cut: " << t.text.toStdString();
        }
    }

    Outgoing stubClip(const QString &name, qint64 size) {
        Outgoing clip = file(name, QByteArray(static_cast<qsizetype>(size), 'v'));
        clip.kind = QStringLiteral("video");
        return clip;
    }
};

TEST_P(SendScreens, AttachSheet) {
    window.resize(480, 420);
    BottomSheet *sheet = attachSheet(window, true);
    sheet->present();
    check(QStringLiteral("send-attach-sheet"));
    sheet->dismiss();
}

TEST_P(SendScreens, AlbumWhilePreparing) {
    StubPrograms stubs;
    stubProbe(stubs);
    // A real clip long enough to still be encoding when the shot is taken,
    // known by path with a size of its own.
    Outgoing clip = video(QStringLiteral("clip.mp4"), {{1920, 1080}, 4.0, true});
    clip.bytes.clear();
    clip.size = 30'000'000;
    SendCaptionDialog &d = show({photo(QStringLiteral("a.png"), 1), photo(QStringLiteral("b.png"), 2),
                                 photo(QStringLiteral("c.png"), 3),
                                 file(QStringLiteral("Отчёт за квартал.pdf"), QByteArray(345'678, 'p')), clip});
    ASSERT_TRUE(spinUntil([&] { return !d.probing(); }));
    QTest::mouseClick(&d.mainButton(), Qt::LeftButton);
    ASSERT_TRUE(d.preparing());
    EXPECT_EQ(d.progressText(), u"Сжимаю видео: 0% · clip.mp4");
    check(QStringLiteral("send-dialog-album"));
}

TEST_P(SendScreens, Oversize) {
    StubPrograms stubs;
    stubProbe(stubs);
    Outgoing big = file(QStringLiteral("backup.iso"), {});
    big.size = 209'715'201;
    big.path = QStringLiteral("/home/me/backup.iso");
    SendCaptionDialog &d = show({big, stubClip(QStringLiteral("concert.mp4"), 1'000)});
    ASSERT_TRUE(spinUntil([&] { return !d.probing(); }));
    emit d.qualityBox(1)->activated(static_cast<int>(VideoQuality::original));
    ASSERT_EQ(d.notices().size(), 1);
    EXPECT_FALSE(d.mainButton().isEnabled());
    check(QStringLiteral("send-dialog-oversize"));
}

INSTANTIATE_TEST_SUITE_P(Themes, SendScreens, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? std::string("dark") : std::string("light"); });

} // namespace
} // namespace tazu::test
