// The start-up marks: printed once, when the screen or a part of it (or only
// a part the filter counts) first paints (a screen covered by opaque children
// never paints itself), and never without the variable.

#include "app/ui/root/start_up_marks.h"
#include "support/stderr_capture.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>

namespace tazu::test {
namespace {

// A screen wholly covered by an opaque child, as the real screens are.
struct CoveredScreen {
    QWidget window;
    QWidget *screen = new QWidget(&window);
    QWidget *cover = new QWidget(screen);

    CoveredScreen() {
        window.resize(200, 100);
        screen->setGeometry(0, 0, 200, 100);
        cover->setGeometry(0, 0, 200, 100);
        cover->setAutoFillBackground(true);
    }
    void showAndPaint() {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.repaint();
        cover->repaint();
        // The mark comes once the frame is out, from the event loop.
        QTest::qWait(50);
    }
};

qint64 steadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

TEST(StartUpMarks, PrintsOnceWhenACoveredScreenFirstPaints) {
    qputenv(startUpMarks::kVariable, QByteArray::number(steadyNowNs()));
    StderrCapture captured;
    CoveredScreen covered;
    startUpMarks::watch(*covered.screen, "signIn");
    covered.showAndPaint();
    covered.cover->repaint();
    QTest::qWait(50);
    const QByteArray text = captured.text();
    qunsetenv(startUpMarks::kVariable);
    EXPECT_EQ(text.count("start-up mark: signIn "), 1) << text.toStdString();
    // The milliseconds since the launch time given.
    const QByteArray ms = text.mid(text.indexOf("signIn ") + 7).trimmed().split('\n').value(0);
    bool ok = false;
    EXPECT_GE(ms.toDouble(&ok), 0.0);
    EXPECT_TRUE(ok) << ms.toStdString();
}

TEST(StartUpMarks, WithAFilterOnlyACountedPartMarks) {
    qputenv(startUpMarks::kVariable, QByteArray::number(steadyNowNs()));
    StderrCapture captured;
    CoveredScreen covered;
    auto *row = new QWidget(covered.cover);
    row->setObjectName(QStringLiteral("row"));
    row->setGeometry(0, 0, 200, 20);
    row->hide();
    startUpMarks::watch(*covered.screen, "chatList",
                        [](const QWidget &part) { return part.objectName() == QLatin1String("row"); });
    covered.showAndPaint();
    const bool beforeRow = captured.text().contains("start-up mark: chatList ");
    row->show();
    row->repaint();
    QTest::qWait(50);
    const QByteArray text = captured.text();
    qunsetenv(startUpMarks::kVariable);
    EXPECT_FALSE(beforeRow) << "marked before the counted part painted";
    EXPECT_EQ(text.count("start-up mark: chatList "), 1) << text.toStdString();
}

TEST(StartUpMarks, SilentWithoutTheVariable) {
    qunsetenv(startUpMarks::kVariable);
    StderrCapture captured;
    CoveredScreen covered;
    startUpMarks::watch(*covered.screen, "signIn");
    covered.showAndPaint();
    EXPECT_FALSE(captured.text().contains("start-up mark")) << captured.text().toStdString();
}

} // namespace
} // namespace tazu::test
