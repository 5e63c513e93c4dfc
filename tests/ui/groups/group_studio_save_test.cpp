// The settings map of a full save in the group studio: what each face,
// rule set and invite choice puts on the wire.

#include "app/ui/groups/group_studio.h"

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

// Pins the exact JSON text of a full save and the rule that decides which progress reports are
// taken, calling two static functions of the studio without a window, client or server. Both tests
// walk a table, so a new case is one more row, and a failed row is told by its label or its two
// numbers. The three picture ids differ from one another, so an id put under the wrong key changes
// the text and fails the case.
const QString kStill = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString kMoving = QStringLiteral("fedcba9876543210fedcba9876543210");
const QString kCover = QStringLiteral("00112233445566778899aabbccddeeff");

GroupFace faceOf(QList<RgbColour> bg, std::optional<QString> avatar = std::nullopt,
                 std::optional<QString> avatarAnim = std::nullopt, std::optional<QString> cover = std::nullopt) {
    GroupFace face;
    face.bg = std::move(bg);
    face.avatar = std::move(avatar);
    face.avatarAnim = std::move(avatarAnim);
    face.cover = std::move(cover);
    return face;
}

// The whole dumped text is compared, so the order of the keys counts as much as their values:
// about, face, policy, then invite. Without an invite change the key is left out altogether, which
// is different from false, the value that closes the link.
TEST(GroupStudioSave, SendsTheFaceRulesAndInviteAsTheServerReadsThem) {
    struct Case {
        const char *what;
        QString about;
        GroupFace face;
        GroupPolicy policy;
        std::optional<InviteChange> invite;
        const char *sent;
    };
    const GroupPolicy defaults = GroupPolicy::defaults();
    // The two nullopt arguments leave their rules at the default. The expected text therefore
    // carries just writers, stickers and voice: a rule equal to its default is not sent, and the
    // defaults themselves give an empty policy object.
    const GroupPolicy adminsQuiet = defaults.copyWith(QStringLiteral("admins"), std::nullopt, false, std::nullopt, false);
    // Colours go out as decimal numbers: 0x112233 is 17 * 65536 + 34 * 256 + 51 = 1122867. In the
    // raw literals \n is a backslash and an n, which is how JSON writes the line break that was
    // typed.
    const QList<Case> cases = {
        {"an empty face is null", QString(), GroupFace(), defaults, std::nullopt,
         R"({"about":"","face":null,"policy":{}})"},
        {"one colour, no pictures", QStringLiteral("Клуб"), faceOf({0x112233}), defaults, std::nullopt,
         R"({"about":"Клуб","face":{"bg":[1122867]},"policy":{}})"},
        {"two colours, no pictures", QStringLiteral("  as typed \n"), faceOf({0x000001, 0xFFFFFF}), defaults,
         std::nullopt, R"({"about":"  as typed \n","face":{"bg":[1,16777215]},"policy":{}})"},
        {"one colour with a still avatar and a cover", QString(), faceOf({0x112233}, kStill, std::nullopt, kCover),
         defaults, std::nullopt,
         R"({"about":"","face":{"bg":[1122867],"avatar":"0123456789abcdef0123456789abcdef","cover":"00112233445566778899aabbccddeeff"},"policy":{}})"},
        {"two colours with both avatars", QString(), faceOf({1, 2}, kStill, kMoving), defaults, std::nullopt,
         R"({"about":"","face":{"bg":[1,2],"avatar":"0123456789abcdef0123456789abcdef","avatarAnim":"fedcba9876543210fedcba9876543210"},"policy":{}})"},
        {"pictures without colours", QString(), faceOf({}, std::nullopt, std::nullopt, kCover), defaults, std::nullopt,
         R"({"about":"","face":{"cover":"00112233445566778899aabbccddeeff"},"policy":{}})"},
        {"admins write, stickers and voice off", QString(), GroupFace(), adminsQuiet, std::nullopt,
         R"({"about":"","face":null,"policy":{"writers":"admins","stickers":false,"voice":false}})"},
        {"open by link", QString(), GroupFace(), defaults, InviteChange::open,
         R"({"about":"","face":null,"policy":{},"invite":true})"},
        {"close the link", QString(), GroupFace(), defaults, InviteChange::close,
         R"({"about":"","face":null,"policy":{},"invite":false})"},
        {"a new link", QString(), GroupFace(), defaults, InviteChange::rotate,
         R"({"about":"","face":null,"policy":{},"invite":"rotate"})"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(GroupStudio::saveMap(c.about, c.face, c.policy, c.invite).dump(), std::string(c.sent)) << c.what;
    }
}

// A step is at least 0.02 in either direction: from 0, 0.019 is dropped and 0.02 taken, and from
// 0.5 a fall to 0.47 is taken too. Two cases pass without a full step: a start from no value or
// from -1, and the end at 1, so 0.995 to 1 still gets through.
TEST(GroupStudioProgress, MovesOnlyBySteps) {
    struct Case {
        std::optional<double> current;
        double next;
        bool taken;
    };
    const QList<Case> cases = {
        {std::nullopt, 0.001, true}, {-1, 0.001, true}, {-1, 0, true},   {0, 0.019, false}, {0, 0.02, true},
        {0.5, 0.51, false},          {0.5, 0.49, false}, {0.5, 0.47, true}, {0.99, 1, true},   {0.995, 1, true},
        {1, 1, true},
    };
    for (const Case &c : cases) {
        // A missing value prints as -2, since -1 is itself one of the starting values.
        EXPECT_EQ(GroupStudio::takesProgress(c.current, c.next), c.taken)
            << c.current.value_or(-2) << " to " << c.next;
    }
}

} // namespace
} // namespace tazu::test
