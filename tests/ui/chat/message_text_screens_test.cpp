// Checks the committed screenshots of message texts (docs/screens/
// chat-text-*.png, written by this test under Xvfb when TAZU_WRITE_SCREENS
// is set): they are what the texts draw now, no text is cut and body text
// stands out from its bubble.
//
// Exempt, because they are fixed: the dust over hidden parts (its glyphs are
// transparent), and mentions and links in the theme's link colour, which
// on the faint mark of an opened spoiler stands out a little less.

#include "message_text_world.h"

#include "app/ui/kit/theme_manager.h"
#include "ui/support/screen_checks.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace tazu::test {
namespace {

constexpr double kBodyContrast = 4.5;
constexpr int kWidth = 360;

// The texts on the incoming bubble colour.
class Sheet final : public QWidget {
public:
    explicit Sheet(QWidget *parent) : QWidget(parent) {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(12, 10, 12, 10);
        column->setSpacing(14);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter(this).fillRect(rect(), QColor::fromRgba(ThemeManager::of(this).colors.bubbleIn));
    }
};

class MessageTextScreens : public MessageTextWorld, public ::testing::WithParamInterface<bool> {
protected:
    [[nodiscard]] QString path() const {
        return QStringLiteral(TAZU_SOURCE_DIR "/docs/screens/chat-text-%1.png")
            .arg(GetParam() ? QStringLiteral("dark") : QStringLiteral("light"));
    }
};

TEST_P(MessageTextScreens, TheCommittedPictureIsWhatTheTextsDrawNow) {
    theme.setMode(GetParam() ? ThemeMode::dark : ThemeMode::light);
    auto *sheet = new Sheet(&window);
    const QStringList texts = {
        QStringLiteral("Ответ на загадку: ||это был дворецкий||, но никому не говори."),
        QStringLiteral("Уже открыто: ||концовка с @alice_1 и https://example.org/end||, смотри."),
        QStringLiteral("Привет, @alice_1 и @nobody_here! Кто знает @Alice_1?"),
        QStringLiteral("Ссылки: https://example.org/docs?page=2 и (см. http://a.example/b_(c))."),
        QStringLiteral("Длинное слово: ") + QStringLiteral("ОченьДлинноеСловоБезПробелов").repeated(4),
    };
    QList<MessageTextView *> views;
    for (const QString &text : texts) {
        auto view = show(text, kWidth, QSizeF(44, 12));
        view->setParent(sheet);
        view->setFixedSize(kWidth, view->heightForWidth(kWidth));
        sheet->layout()->addWidget(view.get());
        views.append(view.release());
    }
    sheet->adjustSize();
    sheet->show();
    QApplication::processEvents();
    // The second text's spoiler is opened.
    MessageTextView &opened = *views[1];
    opened.repaint();
    const QPointF dust = opened.text().hiddenRects().front().center();
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, dust, opened.mapToGlobal(dust), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&opened, &event);
    }
    ASSERT_TRUE(opened.text().revealed());
    ASSERT_FALSE(views[0]->text().revealed());

    const QImage now = sheet->grab().toImage();
    checkScreen(now, path());

    const TazuColors &colours = ThemeManager::of(sheet).colors;
    const QImage flat = now.convertToFormat(QImage::Format_RGB32);
    const QList<DrawnText> drawn = recordTexts(*sheet);
    ASSERT_FALSE(drawn.isEmpty());
    for (const DrawnText &t : drawn) {
        EXPECT_TRUE(t.clip.adjusted(-0.5, -0.5, 0.5, 0.5).contains(t.box)) << "cut: " << t.text.toStdString();
        if (t.colour.alpha() == 0 || t.colour.rgba() == colours.link) {
            continue; // under the dust, or the fixed link colour
        }
        const QRgb background = dominant(flat, t.box.toAlignedRect());
        EXPECT_GE(contrast(over(t.colour, background), background), kBodyContrast) << t.text.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Themes, MessageTextScreens, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "dark" : "light"; });

} // namespace
} // namespace tazu::test
