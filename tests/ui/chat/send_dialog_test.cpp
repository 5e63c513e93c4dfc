// The send dialog under the offscreen platform: titles, contents, the size
// line of a video in each state, preparation, the size limit, its keys, and
// closing in the middle of a compression.

#include "send_dialog_world.h"

#include "app/data/media_format.h"
#include "app/ui/chat/composer/file_intake.h"
#include "app/ui/kit/drop_down.h"
#include "app/ui/kit/linear_progress.h"
#include "app/ui/kit/menu.h"
#include "ui/support/screen_checks.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QRegularExpression>

namespace tazu::test {
namespace {

// Drives a real SendCaptionDialog and reads back its title, lines, notices and answer. A test
// builds items, hands them to show(), then acts through keys sent to the caption, clicks on the
// main button, or quality signals emitted by hand. Probing and preparing go on in the event loop,
// so tests spin until probing() or preparing() turns false before they read results. A send shows
// up as a value in the shared answer, which is not reset between dialogs, so a check that nothing
// was sent has meaning just until the first send.
class SendDialog : public SendDialogWorld {
protected:
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(&dialog->caption(), static_cast<Qt::Key>(key), modifiers);
    }
    // Sends a letter as the text of a key press with an unknown key code. QTest::keyClicks narrows
    // characters to Latin-1, which would lose the Cyrillic text used here.
    void type(const QString &text) {
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(&dialog->caption(), &press);
        }
    }
    // A 1-second clip at a rate well above what any quality keeps.
    Outgoing richClip() { return video(QStringLiteral("rich.mp4"), {{640, 480}, 1.0, false, 4000}); }
};

// One item is titled by its kind, several by their number: two photos and a file give 3.
TEST_F(SendDialog, TitlesFollowTheItems) {
    const QList<std::pair<QList<Outgoing>, QString>> cases = {
        {{photo(QStringLiteral("a.png"))}, QStringLiteral("Отправить фото")},
        {{file(QStringLiteral("notes.pdf"), "%PDF")}, QStringLiteral("Отправить файл")},
        {{photo(QStringLiteral("a.png")), photo(QStringLiteral("b.png")), file(QStringLiteral("c.txt"), "c")},
         QStringLiteral("Отправить: 3")},
    };
    for (const auto &[items, title] : cases) {
        EXPECT_EQ(show(items).title(), title);
        // The dialog has to go before the next show() overwrites the pointer, since the fixture
        // dismisses just the one it still points to.
        dialog->dismiss();
        QApplication::processEvents();
    }
    Outgoing clip = file(QStringLiteral("x.mp4"), "not a video");
    clip.kind = QStringLiteral("video");
    EXPECT_EQ(show({clip}).title(), u"Отправить видео");
}

TEST_F(SendDialog, ASinglePhotoSendsAtOnceWithoutTheAlbumHint) {
    SendCaptionDialog &d = show({photo(QStringLiteral("a.png"))});
    EXPECT_EQ(d.stripPhotos(), 1);
    EXPECT_EQ(d.rows(), 0);
    EXPECT_FALSE(d.albumHintShown());
    EXPECT_EQ(d.mainButton().text(), u"Отправить");
    EXPECT_TRUE(d.mainButton().isEnabled());
    EXPECT_TRUE(d.caption().placeholderText() == u"Подпись");
}

TEST_F(SendDialog, TwoPhotosAndAFileShowAStripARowAndTheAlbumHint) {
    SendCaptionDialog &d =
        show({photo(QStringLiteral("a.png")), photo(QStringLiteral("b.png"), 2), file(QStringLiteral("<b>x</b>.txt"), "x")});
    EXPECT_EQ(d.stripPhotos(), 2);
    EXPECT_EQ(d.rows(), 1);
    EXPECT_TRUE(d.albumHintShown());
    // The name is drawn as it is, never as markup.
    const QList<DrawnText> texts = recordTexts(*d.panel());
    EXPECT_TRUE(std::ranges::any_of(texts, [](const DrawnText &t) { return t.text == u"<b>x</b>.txt"; }));
    QTest::mouseClick(&d.mainButton(), Qt::LeftButton);
    ASSERT_TRUE(answer->has_value());
    EXPECT_TRUE((*answer)->videos.isEmpty());
}

// Clip 0 goes through probing, estimate, preparing, ready, a dropped result and sending, while
// clip 1 stays unreadable and must not hold it up.
TEST_F(SendDialog, TheVideoLineInEachState) {
    Outgoing broken = file(QStringLiteral("broken.mp4"), QByteArray("no video here").repeated(10));
    broken.kind = QStringLiteral("video");
    SendCaptionDialog &d = show({richClip(), broken});
    // Kept from before the preparation, because both the estimate and the finished line must still
    // begin with the source's size.
    const qint64 size = d._sendSize(0);
    EXPECT_EQ(d.sizeLine(0), u"Читаю параметры видео…") << "before the probe ends";
    EXPECT_FALSE(d.mainButton().isEnabled()) << "nothing is pressed while probing";
    ASSERT_TRUE(spinUntil([&] { return !d.probing(); }));

    const QRegularExpression estimate(QStringLiteral("^(.+) → примерно (.+)$"));
    const QRegularExpressionMatch probed = estimate.match(d.sizeLine(0));
    ASSERT_TRUE(probed.hasMatch()) << d.sizeLine(0).toStdString();
    EXPECT_EQ(probed.captured(1), formatBytes(size));
    EXPECT_EQ(d.sizeLine(1), u"Не удалось оценить размер");
    EXPECT_EQ(d.errorLine(1), u"Не удалось прочитать видео. Можно отправить оригинал");
    EXPECT_EQ(d.mainButton().text(), u"Подготовить");

    // Emitting activated stands in for a pick from the drop-down, with the quality passed as its
    // enum number. The original needs no compression, so the error goes away.
    emit d.qualityBox(1)->activated(static_cast<int>(VideoQuality::original));
    EXPECT_EQ(d.sizeLine(1), formatBytes(d._sendSize(1)) + QStringLiteral(" · без изменений"));
    EXPECT_EQ(d.errorLine(1), QString()) << "the original goes as it is";

    emit d.qualityBox(0)->activated(static_cast<int>(VideoQuality::small));
    // Enter does what the main button would do at this point, so the first press prepares and
    // sends nothing yet.
    key(Qt::Key_Return);
    EXPECT_TRUE(d.preparing()) << "Enter prepares";
    EXPECT_FALSE(d.qualityBox(0)->isEnabled());
    EXPECT_TRUE(d.progressText().startsWith(u"Сжимаю видео: ")) << d.progressText().toStdString();
    EXPECT_TRUE(d.progressText().endsWith(u"% · rich.mp4"));
    double last = 0;
    ASSERT_TRUE(spinUntil([&] {
        // An empty value counts as 0, so a bar that lost its value after starting would fail too,
        // as would one that reset in the step where preparing ends.
        EXPECT_GE(d.progressBar().value().value_or(0), last) << "the bar never moves back";
        last = d.progressBar().value().value_or(0);
        return !d.preparing();
    }));
    EXPECT_TRUE(d.sizeLine(0).endsWith(u" · готово")) << d.sizeLine(0).toStdString();
    EXPECT_TRUE(d.sizeLine(0).startsWith(formatBytes(size) + QStringLiteral(" → ")));
    EXPECT_EQ(d.mainButton().text(), u"Отправить");

    // Another quality drops the preparation.
    emit d.qualityBox(0)->activated(static_cast<int>(VideoQuality::balanced));
    EXPECT_EQ(d.mainButton().text(), u"Подготовить");
    EXPECT_TRUE(estimate.match(d.sizeLine(0)).hasMatch());

    // Sent: the prepared clip and the broken one as it is.
    emit d.qualityBox(0)->activated(static_cast<int>(VideoQuality::small));
    // The switch to balanced dropped the earlier result, so going back to small needs a new
    // preparation: the first click compresses, the second sends.
    QTest::mouseClick(&d.mainButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !d.preparing(); }));
    QTest::mouseClick(&d.mainButton(), Qt::LeftButton);
    ASSERT_TRUE(answer->has_value());
    ASSERT_TRUE((*answer)->videos.contains(0));
    EXPECT_TRUE((*answer)->videos[0].compressed);
    EXPECT_FALSE((*answer)->videos.contains(1)) << "a clip whose probe failed goes as its item";
    EXPECT_TRUE(spinUntil([&] { return leftovers().isEmpty(); }));
}

TEST_F(SendDialog, TheEstimateOfAMinuteAtBalanced) {
    // The stub answers in place of the real ffprobe, so a length of 60 seconds needs no real clip
    // and the bytes can be filler.
    StubPrograms stubs;
    stubs.add(QStringLiteral("ffprobe"),
              QStringLiteral("echo '{\"streams\":[{\"codec_type\":\"video\",\"width\":1920,\"height\":1080,"
                             "\"duration\":\"60.0\"}],\"format\":{}}'"));
    Outgoing clip = file(QStringLiteral("minute.mp4"), QByteArray(20'000'000, 'v'));
    clip.kind = QStringLiteral("video");
    SendCaptionDialog &d = show({clip});
    ASSERT_TRUE(spinUntil([&] { return !d.probing(); }));
    // ceil((1,600,000 + 96,000) × 60 / 8 × 1.04)
    EXPECT_EQ(d.sizeLine(0), formatBytes(20'000'000) + QStringLiteral(" → примерно ") + formatBytes(13'228'800));
    // With the 4% counted, a minute fills 20,000,000 bytes once the total rate passes about
    // 2,564,000 bits per second. High goes past that, so the estimate stops at the source's size.
    emit d.qualityBox(0)->activated(static_cast<int>(VideoQuality::high));
    EXPECT_EQ(d.sizeLine(0), formatBytes(20'000'000) + QStringLiteral(" → примерно ") + formatBytes(20'000'000))
        << "never above the source";
}

TEST_F(SendDialog, AClipAlreadySmallerKeepsItsSize) {
    SendCaptionDialog &d = show({video(QStringLiteral("tiny.mp4"), {{160, 120}, 1.0, false, 30})});
    ASSERT_TRUE(spinUntil([&] { return !d.probing(); }));
    emit d.qualityBox(0)->activated(static_cast<int>(VideoQuality::high));
    QTest::mouseClick(&d.mainButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !d.preparing(); }));
    EXPECT_EQ(d.sizeLine(0), formatBytes(d._sendSize(0)) +
                                 QStringLiteral(" · исходник уже компактнее, размер без изменений"));
}

TEST_F(SendDialog, AFileOverTheLimitIsHeldBackOneAtTheLimitIsNot) {
    QTemporaryDir folder;
    // resize() sets the length without writing data, so the files take little disk where the file
    // system keeps holes. The file closes when f goes out of scope, and the returned path stays
    // usable.
    const auto sparse = [&](const QString &name, qint64 size) {
        QFile f(folder.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_TRUE(f.resize(size));
        return f.fileName();
    };
    // The limit is 200 × 1,048,576 = 209,715,200 bytes. big.bin is one byte over and comes back
    // with a size but no bytes; edge.bin is loaded in full.
    const QList<std::optional<IncomingFile>> read = runSync(readIncoming(
        {sparse(QStringLiteral("big.bin"), 209'715'201), sparse(QStringLiteral("edge.bin"), 209'715'200)}));
    ASSERT_TRUE(read[0] && read[1]);
    EXPECT_FALSE(read[0]->bytes.has_value()) << "never read into memory";
    EXPECT_EQ(read[0]->size, 209'715'201);
    EXPECT_EQ(read[1]->bytes->size(), 209'715'200);

    SendCaptionDialog &big = show(runSync(classify({*read[0]}, true, false)));
    ASSERT_EQ(big.notices().size(), 1);
    // One byte over disappears in the rounding to a tenth, so both numbers read 200.0.
    EXPECT_EQ(big.notices().first(), u"«big.bin»: готовый файл 200.0 МБ, предел — 200.0 МБ. Отправь как «Файл "
                                     u"напрямую» через меню скрепки.");
    EXPECT_FALSE(big.mainButton().isEnabled());
    key(Qt::Key_Return);
    EXPECT_FALSE(answer->has_value()) << "Enter sends nothing either";
    big.dismiss();
    QApplication::processEvents();

    SendCaptionDialog &edge = show(runSync(classify({*read[1]}, true, false)));
    EXPECT_TRUE(edge.notices().isEmpty());
    EXPECT_TRUE(edge.mainButton().isEnabled());
}

TEST_F(SendDialog, AVideoOverTheLimitIsToldToCompressHarder) {
    Outgoing huge = file(QStringLiteral("huge.mp4"), {});
    huge.kind = QStringLiteral("video");
    huge.size = 300'000'000;
    SendCaptionDialog &d = show({huge});
    EXPECT_TRUE(d.notices().isEmpty()) << "its compressed size is not known yet";
    // Choosing the original makes the final size the source's, so the limit applies at once. The
    // advice differs from that for a plain file, since a video can also be compressed.
    emit d.qualityBox(0)->activated(static_cast<int>(VideoQuality::original));
    ASSERT_EQ(d.notices().size(), 1);
    EXPECT_TRUE(d.notices().first().endsWith(u"Выбери более сильное сжатие или отправь как «Файл напрямую»."));
}

TEST_F(SendDialog, EnterSendsShiftEnterBreaksTheLineAndAComposingEnterStaysInTheCaption) {
    SendCaptionDialog &d = show({photo(QStringLiteral("a.png"))});
    QApplication::processEvents();
    EXPECT_TRUE(d.caption().hasFocus());
    type(QStringLiteral("раз"));
    key(Qt::Key_Return, Qt::ShiftModifier);
    type(QStringLiteral("два"));
    EXPECT_EQ(d.caption().toPlainText(), u"раз\nдва");
    EXPECT_FALSE(answer->has_value());

    QInputMethodEvent composing(QStringLiteral("ё"), {});
    QApplication::sendEvent(&d.caption(), &composing);
    key(Qt::Key_Return);
    EXPECT_FALSE(answer->has_value()) << "the input method keeps its Enter";
    // An empty commit ends the composition and drops the ё, so it does not become part of the
    // caption.
    QInputMethodEvent commit;
    commit.setCommitString(QString());
    QApplication::sendEvent(&d.caption(), &commit);

    // The keypad's Enter has its own key code and carries a modifier; unlike Shift, that modifier
    // must not turn it into a line break.
    key(Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_TRUE(answer->has_value()) << "keypad Enter sends";
    EXPECT_TRUE((*answer)->caption.startsWith(u"раз\nдва"));
}

TEST_F(SendDialog, ClosingWhileCompressingKillsFfmpegAndLeavesNothing) {
    SendCaptionDialog &d = show({video(QStringLiteral("long.mp4"), {{1920, 1080}, 4.0, true})});
    ASSERT_TRUE(spinUntil([&] { return !d.probing(); }));
    QTest::mouseClick(&d.mainButton(), Qt::LeftButton);
    QList<qint64> children;
    // ffmpeg starts some time after the click, so the loop polls for it and keeps the pids to
    // follow after the dialog is dismissed.
    ASSERT_TRUE(spinUntil([&] {
        children = childPids(QStringLiteral("ffmpeg"));
        return !children.isEmpty();
    }));
    d.dismiss();
    for (const qint64 pid : children) {
        EXPECT_TRUE(spinUntil([pid] { return !processAlive(pid); })) << pid;
    }
    EXPECT_TRUE(spinUntil([&] { return leftovers().isEmpty(); }));
    // Gives a coroutine still unwinding after the cancel time to write an answer, which the next
    // check would then catch.
    spinFor(50);
    EXPECT_FALSE(answer->has_value());
}

} // namespace
} // namespace tazu::test
