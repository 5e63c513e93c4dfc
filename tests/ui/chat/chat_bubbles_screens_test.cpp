// Checks the committed screenshots of message bubbles (docs/screens/
// chat-bubbles-*.png and chat-lines-*.png, written by this test under Xvfb
// when TAZU_WRITE_SCREENS is set): every body kind and state of the chat
// gallery in the fixed light and dark themes, normal density; no text is
// cut, and body text stands out from its bubble.
//
// Exempt from the contrast check, because their colours are fixed: the time
// and tick colours of the theme, the seven author colours, the quote's
// accent, the call arrows and buttons, the white texts on chips, pills and
// placeholder pictures, and the muted sticker mark.

#include "app/ui/chat/gallery/chat_gallery.h"
#include "app/ui/chat/gallery/gallery_services.h"
#include "app/ui/kit/animation.h"
#include "app/ui/kit/theme_manager.h"
#include "ui/support/screen_checks.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <optional>

namespace tazu::test {
namespace {

constexpr double kBodyContrast = 4.5;

struct Shot {
    bool dark;
    bool lines;
};

class ChatBubblesScreens : public ::testing::TestWithParam<Shot> {
protected:
    ChatBubblesScreens() : theme([]() -> QCoro::Task<std::optional<bool>> { co_return std::nullopt; }) {
        Animation::setReducedMotion(true);
        theme.setMode(GetParam().dark ? ThemeMode::dark : ThemeMode::light);
    }
    ~ChatBubblesScreens() override { Animation::setReducedMotion(false); }

    [[nodiscard]] QString path() const {
        return QStringLiteral(TAZU_SOURCE_DIR "/docs/screens/chat-%1-%2.png")
            .arg(GetParam().lines ? QStringLiteral("lines") : QStringLiteral("bubbles"),
                 GetParam().dark ? QStringLiteral("dark") : QStringLiteral("light"));
    }

    ThemeManager theme;
    GalleryServices services;
};

TEST_P(ChatBubblesScreens, TheCommittedPictureIsWhatTheGalleryDrawsNow) {
    ChatStyle style;
    style.layout = GetParam().lines ? ChatLayout::lines : ChatLayout::bubbles;
    const std::unique_ptr<QWidget> gallery = showChatGallery(services.providers(), theme, style);
    const QImage now = gallery->grab().toImage();
    checkScreen(now, path());

    const QImage flat = now.convertToFormat(QImage::Format_RGB32);
    const TazuColors &colours = ThemeManager::of(gallery.get()).colors;
    const QList<DrawnText> texts = recordTexts(*gallery);
    ASSERT_GT(texts.size(), 60);
    int checked = 0;
    for (const DrawnText &t : texts) {
        EXPECT_TRUE(t.clip.adjusted(-0.5, -0.5, 0.5, 0.5).contains(t.box)) << "cut: " << t.text.toStdString();
        const QRgb colour = t.colour.rgba();
        if (colour != colours.textIn && colour != colours.textOut) {
            continue;
        }
        ++checked;
        const QRgb background = dominant(flat, t.box.toAlignedRect());
        EXPECT_GE(contrast(over(t.colour, background), background), kBodyContrast)
            << t.text.toStdString() << " " << std::hex << colour << " on " << background;
    }
    EXPECT_GT(checked, 20);
}

INSTANTIATE_TEST_SUITE_P(Themes, ChatBubblesScreens,
                         ::testing::Values(Shot{false, false}, Shot{true, false}, Shot{false, true}, Shot{true, true}),
                         [](const ::testing::TestParamInfo<Shot> &info) {
                             return std::string(info.param.lines ? "lines_" : "bubbles_") +
                                    (info.param.dark ? "dark" : "light");
                         });

} // namespace
} // namespace tazu::test
