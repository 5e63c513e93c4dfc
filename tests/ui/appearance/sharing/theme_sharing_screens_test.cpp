// Checks the committed screenshots of sharing themes (docs/screens/
// theme-card-*.png, theme-share-dialog-*.png, theme-previews-*.png, written
// by this test under Xvfb when TAZU_WRITE_SCREENS is set): the own, received
// and unreadable theme cards on both bubble colours, the chat picker and
// every use of the theme preview. No text is cut. The samples inside a
// preview and the card's kind line are drawn in the previewed theme's and
// the bubble's fixed colours, so only the card's title is held to a contrast.
#include "sharing_world.h"

#include "ui/support/screen_checks.h"

#include "app/data/message_content.h"
#include "app/look/built_in_themes.h"
#include "app/look/theme_sharing.h"
#include "app/ui/appearance/view/share_theme.h"
#include "app/ui/kit/animation.h"
#include "app/ui/kit/dialog.h"
#include "app/ui/widgets/theme_message_card.h"
#include "app/ui/widgets/theme_preview.h"
#include "util/detached.h"

#include <QApplication>
#include <QGridLayout>
#include <QPainter>
#include <QTest>

namespace tazu::test {
namespace {

// A plain fill in one of the theme's chat colours behind a card.
class Fill final : public QWidget {
public:
    Fill(bool own, QWidget *parent) : QWidget(parent), _own(own) {}

protected:
    // Colours are read from the theme at each paint, so the fill follows the mode the test set
    // without being told of a change.
    void paintEvent(QPaintEvent *) override {
        const TazuColors &c = ThemeManager::of(this).colors;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(_own ? c.bubble : c.bubbleIn));
        painter.drawRoundedRect(QRectF(rect()), 16, 16);
    }

private:
    bool _own;
};

// The parameter is the theme's darkness: true runs a test in dark mode, false in light.
class ThemeSharingScreens : public SharingWorld, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        // Reduced motion is set before the world is built, so that the window and its widgets are
        // created with it and screenshots don't catch a movement half way.
        Animation::setReducedMotion(true);
        SharingWorld::SetUp();
        theme->setMode(GetParam() ? ThemeMode::dark : ThemeMode::light);
        // A mode change may take a while to arrive; a picture taken before current equals target
        // would show colours in between.
        EXPECT_TRUE(spinUntil([&] { return theme->current() == theme->target(); }, 3000));
    }
    void TearDown() override {
        SharingWorld::TearDown();
        // The setting is static and would otherwise carry over into tests that run later in the
        // same process.
        Animation::setReducedMotion(false);
    }

    // For "theme-card" this gives docs/screens/theme-card-dark.png under the source tree when the
    // parameter is true, and theme-card-light.png when it is false.
    [[nodiscard]] static QString path(const char *name) {
        return QStringLiteral(TAZU_SOURCE_DIR "/docs/screens/%1-%2.png")
            .arg(QString::fromLatin1(name), GetParam() ? QStringLiteral("dark") : QStringLiteral("light"));
    }

    // Makes a theme message by hand, without a server. The media reference has made-up but
    // complete fields, which is enough for a card that is to show a theme with a picture; no file
    // stands behind it.
    static ChatMessage themeMessage(const Json &payload, bool withMedia) {
        Json extra{{"theme", payload}};
        if (withMedia) {
            MediaRef ref;
            ref.id = QString(32, QLatin1Char('a'));
            ref.key = QByteArray(32, 'k');
            ref.size = 1000;
            ref.cipherSize = 1100;
            ref.mime = QStringLiteral("image/jpeg");
            extra["media"] = ref.toJson();
        }
        return ChatMessage(1, QStringLiteral("c"), 0, 5, 2, MessageContent(QStringLiteral("theme"), {}, {}, extra));
    }

    // Texts are taken as they were drawn, with the clip in force at that moment. An empty list
    // fails at once, as otherwise a blank widget would pass.
    void expectNothingCut(QWidget &root) {
        const QList<DrawnText> texts = recordTexts(root);
        ASSERT_FALSE(texts.isEmpty());
        for (const DrawnText &t : texts) {
            // Half a pixel of slack on each side allows for rounding of text boxes: a box ending
            // at 100.4 passes a clip ending at 100, one ending at 100.6 doesn't. A text with an
            // empty clip is let through.
            EXPECT_TRUE(t.clip.isEmpty() || t.clip.adjusted(-0.5, -0.5, 0.5, 0.5).contains(t.box))
                << "cut: " << t.text.toStdString();
        }
    }
};

TEST_P(ThemeSharingScreens, TheCards) {
    ThemeSpec sunset = gradientTheme(QStringLiteral("Закат"), true);
    ThemeSpec sea = gradientTheme(QStringLiteral("Море"), false);
    sea.accent = 0xFF2E8B57;
    sea.wallpaper.colors = {0xFFB8E0D2, 0xFF95B8D1, 0xFFEAC4D5};
    // An own gradient theme, a received one with a picture, and a payload whose accent is a word
    // instead of a number, which stands for a theme that can't be read.
    const QList<std::pair<ChatMessage, bool>> cards{
        {themeMessage(sharedThemeJson(sunset), false), true},
        {themeMessage(sharedThemeJson(sea), true), false},
        {themeMessage(Json{{"name", "Сломанная"}, {"accent", "red"}}, false), false},
    };
    // Index 1 is the light theme with media, so both parts of the kind line are covered: the day
    // kind and the picture.
    EXPECT_EQ(ThemeMessageCard::kindOf(cards.at(1).first), QStringLiteral("Дневная · фон с картинкой"));
    auto *grid = new QGridLayout(window.get());
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setSpacing(12);
    int row = 0;
    for (const auto &[message, mine] : cards) {
        // Three messages on two fills make six cards. Whose message it is and which fill lies
        // behind it are varied apart, so a card is also seen on the colour it wouldn't normally
        // have.
        for (const bool own : {true, false}) {
            auto *fill = new Fill(own, window.get());
            auto *card = new ThemeMessageCard(pa(), message, mine, 220, fill);
            card->move(8, 8);
            // The card sits 8 pixels in from the top left, so 16 more in each direction leaves the
            // same margin on all sides.
            fill->setFixedSize(card->width() + 16, card->height() + 16);
            grid->addWidget(fill, row, own ? 0 : 1, Qt::AlignTop | Qt::AlignLeft);
        }
        ++row;
    }
    window->resize(510, 620);
    QApplication::processEvents();
    checkScreen(window->grab().toImage(), path("theme-card"));
    expectNothingCut(*window);
    const QList<DrawnText> texts = recordTexts(*window);
    for (const DrawnText &t : texts) {
        if (t.text.startsWith(QStringLiteral("🎨"))) {
            // The text colour is first laid over the bubble, so that a translucent title is
            // measured as it is seen.
            const TazuColors &c = ThemeManager::of(window.get()).colors;
            EXPECT_GE(contrast(over(t.colour, c.bubble), c.bubble), 3.0) << t.text.toStdString();
        }
    }
}

TEST_P(ThemeSharingScreens, TheShareDialog) {
    window->resize(480, 420);
    // Runs detached because the picker waits for a choice, while this test has to go on and
    // photograph it.
    startDetached(pickShareChat(window.get(), pa(), QStringLiteral("Закат")), QStringLiteral("снимок"));
    ASSERT_TRUE(spinUntil([&] { return window->findChild<Dialog *>() != nullptr; }));
    // The dialog exists before it has been laid out and painted, so the event loop gets some time
    // before the grab.
    spinFor(400);
    checkScreen(window->grab().toImage(), path("theme-share-dialog"));
    expectNothingCut(*window);
    window->findChild<Dialog *>()->dismiss();
}

TEST_P(ThemeSharingScreens, EveryUseOfThePreview) {
    // Themes are picked by their position in the built-in list, so a change of that order changes
    // the committed pictures.
    const ThemeSpec &shown = builtInThemes().at(GetParam() ? 4 : 1);
    Wallpaper edited;
    edited.colors = {0xFFF5D0A9, 0xFFE8A87C, 0xFFC38D9E};
    // One way of showing the preview. The width only places the widget, while the other values go
    // into its fields; with wallpaper set, the edited gradient replaces the theme's own.
    struct Use {
        int height;
        bool compact;
        bool chrome;
        bool wallpaper;
        int width;
    };
    const Use uses[] = {{104, true, true, false, 150},
                        {150, false, false, false, 300},
                        {250, false, true, false, 300},
                        {250, false, false, true, 300},
                        {130, false, false, false, 220}};
    window->resize(940, 560);
    int x = 12;
    int y = 12;
    for (const Use &use : uses) {
        ThemePreview::Fields fields;
        fields.spec = shown;
        fields.height = use.height;
        fields.compact = use.compact;
        fields.chrome = use.chrome;
        if (use.wallpaper) {
            fields.wallpaper = edited;
        }
        auto *preview = new ThemePreview(pa(), fields, window.get());
        // Wraps to a new row when the next preview would pass the right edge. The first three
        // start at 12, 174 and 486; the fourth would end at 798 + 300 = 1098, beyond 940, so it
        // moves to x 12, y 274. The step of 262 is the tallest preview, 250, plus a gap of 12.
        if (x + use.width > window->width()) {
            x = 12;
            y += 262;
        }
        preview->setGeometry(x, y, use.width, use.height);
        preview->show();
        x += use.width + 12;
    }
    QApplication::processEvents();
    checkScreen(window->grab().toImage(), path("theme-previews"));
    expectNothingCut(*window);
}

INSTANTIATE_TEST_SUITE_P(Themes, ThemeSharingScreens, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "dark" : "light"; });

} // namespace
} // namespace tazu::test
