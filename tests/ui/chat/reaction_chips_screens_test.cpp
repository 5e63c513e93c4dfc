// Checks the committed screenshots of reaction chips (docs/screens/
// reaction-chips-*.png, written by this test under Xvfb when
// TAZU_WRITE_SCREENS is set), in the light and the dark theme: bubbles on
// both sides with several chips, mine highlighted. No text is cut.
//
// Exempt, because the chips fix them: my chip's white count on the primary
// colour at 90 %, and the 16 px emoji and 13 px counts.

#include "bubble_world.h"

#include "app/data/message_content.h"
#include "app/ui/widgets/bubble/reactions_row.h"
#include "ui/support/backdrop.h"
#include "ui/support/screen_checks.h"


namespace tazu::test {
namespace {

class ReactionChipsScreens : public BubbleWorld, public ::testing::WithParamInterface<bool> {};

TEST_P(ReactionChipsScreens, BubblesOnBothSidesWithMineHighlighted) {
    theme.setMode(GetParam() ? ThemeMode::dark : ThemeMode::light);
    auto *root = new Backdrop(&window);
    root->setGeometry(0, 0, kRowWidth, 360);
    root->show();
    const QString thumb = QStringLiteral("👍");
    const QString fire = QStringLiteral("🔥");
    const QString heart = QStringLiteral("\u2764\uFE0F");
    const auto bubble = [&](qint64 id, qint64 sender, const char *text, QMap<qint64, ChatMessage::Reaction> reactions) {
        ChatMessage m(1, QString(), QDateTime(QDate(2026, 12, 14), QTime(10, 0)).toMSecsSinceEpoch(), id, sender,
                      MessageContent(QStringLiteral("text"), QString::fromUtf8(text)));
        m.reactions = std::move(reactions);
        auto *view = new BubbleView(services.providers(), fieldsOf(m), actions, root);
        return view;
    };
    const QList<BubbleView *> views = {
        bubble(1, 2, "Концерт перенесли на воскресенье", {{2, {1, fire}}, {3, {2, thumb}}, {1, {3, thumb}}}),
        bubble(2, 1, "Тогда встречаемся у входа в шесть",
               {{2, {1, heart}}, {3, {2, heart}}, {4, {3, QStringLiteral("😂")}}}),
        bubble(3, 3, "Договорились", {{2, {1, QStringLiteral("😮")}}, {1, {2, QStringLiteral("🙏")}}, {3, {3, fire}},
                                      {4, {4, QStringLiteral("😢")}}, {5, {5, fire}}}),
    };
    int y = 8;
    for (BubbleView *view : views) {
        const int h = view->heightForWidth(kRowWidth);
        view->setGeometry(0, y, kRowWidth, h);
        view->show();
        y += h;
    }
    QApplication::processEvents();
    const QImage now = root->grab().toImage();
    checkScreen(now, QStringLiteral(TAZU_SOURCE_DIR "/docs/screens/reaction-chips-%1.png")
                         .arg(GetParam() ? QStringLiteral("dark") : QStringLiteral("light")));
    for (const DrawnText &t : recordTexts(*root)) {
        if (t.text == QStringLiteral("\uFE0F")) {
            continue; // the heart's selector, recorded apart from it
        }
        EXPECT_TRUE(t.clip.adjusted(-0.5, -0.5, 0.5, 0.5).contains(t.box)) << "cut: " << t.text.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Themes, ReactionChipsScreens, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? std::string("dark") : std::string("light"); });

} // namespace
} // namespace tazu::test
