// Checks the committed screenshots of the profile look (docs/screens/
// look-gallery-*.png, written by this test under Xvfb when
// TAZU_WRITE_SCREENS is set): every frame at 44 and 110 px and every effect
// on a card, light and dark, round and rounded avatars. Every label is
// whole and stands out from the page; the frames' and effects' own colours
// are fixed and exempt.

#include "app/ui/kit/animation.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/profile/gallery/look_gallery.h"
#include "app/ui/widgets/pictures/avatar_frame.h"
#include "app/ui/widgets/profile/profile_effect.h"
#include "ui/support/screen_checks.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <optional>

namespace tazu::test {
namespace {

constexpr double kLabelContrast = 4.5;

struct Shot {
    bool dark;
    bool rounded;
};

class LookScreens : public ::testing::TestWithParam<Shot> {
protected:
    LookScreens() : theme([]() -> QCoro::Task<std::optional<bool>> { co_return std::nullopt; }) {
        Animation::setReducedMotion(true);
        theme.setMode(GetParam().dark ? ThemeMode::dark : ThemeMode::light);
    }
    ~LookScreens() override { Animation::setReducedMotion(false); }

    [[nodiscard]] QString path() const {
        return QStringLiteral(TAZU_SOURCE_DIR "/docs/screens/look-gallery-%1%2.png")
            .arg(GetParam().dark ? QStringLiteral("dark") : QStringLiteral("light"),
                 GetParam().rounded ? QStringLiteral("-rounded") : QString());
    }

    ThemeManager theme;
};

TEST_P(LookScreens, TheCommittedPictureIsWhatTheGalleryDrawsNow) {
    const std::unique_ptr<QWidget> gallery = showLookGallery(theme, GetParam().rounded, 0.2);
    const QImage now = gallery->grab().toImage();
    checkScreen(now, path());

    const QImage flat = now.convertToFormat(QImage::Format_RGB32);
    const QList<DrawnText> texts = recordTexts(*gallery);
    QStringList shown;
    for (const DrawnText &t : texts) {
        shown << t.text;
        EXPECT_TRUE(QRectF(QPointF(0, 0), QSizeF(now.size())).contains(t.box)) << "cut: " << t.text.toStdString();
        const QRgb background = dominant(flat, t.box.toAlignedRect());
        EXPECT_GE(contrast(over(t.colour, background), background), kLabelContrast) << t.text.toStdString();
    }
    for (const AvatarFrame frame : AvatarFrame::all()) {
        // Twice, at both sizes; "Сердечки" once more for the effect.
        EXPECT_EQ(shown.count(frame.label()), frame.kind() == AvatarFrame::Kind::hearts ? 3 : 2)
            << frame.id().toStdString();
    }
    for (const ProfileEffect effect : ProfileEffect::all()) {
        EXPECT_GE(shown.count(effect.label()), 1) << effect.id().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Themes, LookScreens,
                         ::testing::Values(Shot{false, false}, Shot{true, false}, Shot{false, true}, Shot{true, true}),
                         [](const ::testing::TestParamInfo<Shot> &info) {
                             return std::string(info.param.dark ? "dark" : "light") +
                                    (info.param.rounded ? "_rounded" : "");
                         });

} // namespace
} // namespace tazu::test
