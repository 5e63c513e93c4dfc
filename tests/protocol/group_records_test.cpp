#include "samples.h"

#include "protocol/chat_dto.h"
#include "protocol/group_dto.h"
#include "protocol/group_rules.h"
#include "protocol/rules.h"
#include "util/error.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace tazu;
using tazu::test::kMediaA;
using tazu::test::kMediaB;

namespace {

} // namespace

TEST(GroupRecord, MinimalGroupAndFailingMember) {
    const auto g = GroupDto::fromJson(J::decode(QByteArray(R"({"id":1,"title":"T","members":[]})")));
    EXPECT_TRUE(g.members.isEmpty());
    EXPECT_TRUE(g.bans.isEmpty());
    EXPECT_TRUE(g.face.isEmpty());
    EXPECT_TRUE(g.policy.isDefault());
    EXPECT_EQ(jsonText(g.toJson()), QByteArray(R"({"id":1,"title":"T","members":[]})"));

    try {
        (void)GroupDto::fromJson(J::decode(QByteArray(R"({"id":1,"title":"T"})")));
        FAIL();
    } catch (const FormatError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("поле members: ожидался список"));
    }

    Json group = test::sampleGroup();
    group["members"][1]["user"].erase("username");
    try {
        (void)GroupDto::fromJson(J::of(group));
        FAIL();
    } catch (const FormatError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("поле members[1].user.username: ожидалась строка"));
    }
}

TEST(GroupRecord, MemberWritesSilenceOnlyWhenSet) {
    const auto m = GroupMemberDto::fromJson(J::of(Json{{"user", test::sampleUser()}, {"role", "boss"}, {"joinedAt", 3}}));
    EXPECT_EQ(m.role, QStringLiteral("boss"));
    EXPECT_EQ(m.silencedUntil, 0);
    const Json out = m.toJson();
    EXPECT_FALSE(out.contains("silencedUntil"));
    EXPECT_EQ(out["role"], "boss");
}

TEST(GroupRecord, CopyWithHandlesTheInvite) {
    const auto g = GroupDto::fromJson(J::of(test::sampleGroup()));
    const auto face = GroupFace::empty().copyWith(QString::fromLatin1(kMediaB));
    const auto renamed = g.copyWith(QStringLiteral("Новое"), QString(), face, GroupPolicy::defaults());
    EXPECT_EQ(renamed.title, QStringLiteral("Новое"));
    EXPECT_EQ(renamed.about, QString());
    EXPECT_EQ(renamed.face, face);
    EXPECT_TRUE(renamed.policy.isDefault());
    EXPECT_EQ(renamed.invite, g.invite);
    EXPECT_EQ(renamed.members.size(), g.members.size());
    EXPECT_EQ(renamed.createdBy, g.createdBy);
    EXPECT_EQ(renamed.bans.size(), 1);
    EXPECT_EQ(g.copyWith(g.title, g.about, g.face, g.policy, QStringLiteral("new")).invite, QStringLiteral("new"));
    EXPECT_FALSE(g.copyWith(g.title, g.about, g.face, g.policy, QStringLiteral("new"), true).invite.has_value());
}

TEST(GroupRecord, CreateRequest) {
    const CreateGroupRequest r{QStringLiteral("Друзья"), {7, 8}};
    EXPECT_EQ(jsonText(r.toJson()), QByteArray(R"({"title":"Друзья","memberIds":[7,8]})"));
}

TEST(GroupPolicyRecord, OnlyExactValuesRestrict) {
    struct Row {
        const char *json;
        bool adminsOnly;
        bool photos;
    };
    const Row rows[] = {
        {R"({"writers":"admins"})", true, true},
        {R"({"writers":"Admins"})", false, true},
        {R"({"writers":1})", false, true},
        {R"({"photos":false})", false, false},
        {R"({"photos":0})", false, true},
        {R"({"photos":"false"})", false, true},
        {R"({"photos":null})", false, true},
    };
    for (const auto &row : rows) {
        const auto p = GroupPolicy::fromJson(Json::parse(row.json));
        EXPECT_EQ(p.adminsOnly(), row.adminsOnly) << row.json;
        EXPECT_EQ(p.writers, row.adminsOnly ? QStringLiteral("admins") : QStringLiteral("all")) << row.json;
        EXPECT_EQ(p.photos, row.photos) << row.json;
    }
}

TEST(GroupPolicyRecord, DefaultReadsAsAbsentAndWritesNothing) {
    EXPECT_FALSE(GroupPolicy::tryParse(Json::parse(R"({"writers":"all","voice":true})")).has_value());
    EXPECT_FALSE(GroupPolicy::tryParse(Json::parse("[]")).has_value());
    EXPECT_EQ(jsonText(GroupPolicy::defaults().toJson()), QByteArray("{}"));
    const auto p = GroupPolicy::tryParse(test::samplePolicy());
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(jsonText(p->toJson()), jsonText(test::samplePolicy()));
    const auto q = GroupPolicy::defaults().copyWith(std::nullopt, std::nullopt, false);
    EXPECT_EQ(jsonText(q.toJson()), QByteArray(R"({"stickers":false})"));
    EXPECT_FALSE(q.isDefault());
}

TEST(GroupFaceRecord, KeepsOnlyValidIdsAndColours) {
    const auto face = GroupFace::fromJson(Json{
        {"bg", {1.0, 2, "x", 16777216, 3, 4}},
        {"avatar", "0123456789abcdef0123456789abcde"},
        {"avatarAnim", "0123456789ABCDEF0123456789ABCDEF"},
        {"cover", kMediaA},
    });
    EXPECT_EQ(face.bg, (QList<RgbColour>{2, 3}));
    EXPECT_FALSE(face.avatar || face.avatarAnim);
    EXPECT_EQ(face.cover, QString::fromLatin1(kMediaA));
    EXPECT_EQ(jsonText(face.toJson()), QByteArray(R"({"bg":[2,3],"cover":")") + kMediaA + "\"}");

    EXPECT_FALSE(GroupFace::tryParse(Json::parse(R"({"avatar":"x","bg":[1e300,-1]})")).has_value());
    EXPECT_FALSE(GroupFace::tryParse(Json::parse(R"("face")")).has_value());
    EXPECT_EQ(GroupFace::readOrEmpty(std::nullopt), GroupFace::empty());
    EXPECT_EQ(jsonText(GroupFace::empty().toJson()), QByteArray("{}"));
}

TEST(GroupFaceRecord, CopyWithAndEquality) {
    const auto face = GroupFace::fromJson(test::sampleFace());
    const auto changed = face.copyWith(QString::fromLatin1(kMediaB), std::nullopt, QString::fromLatin1(kMediaB), false,
                                       true, true);
    EXPECT_EQ(changed.avatar, QString::fromLatin1(kMediaB));
    EXPECT_FALSE(changed.avatarAnim || changed.cover);
    EXPECT_EQ(changed.bg, face.bg);
    EXPECT_EQ(face, GroupFace::fromJson(test::sampleFace()));
    EXPECT_NE(face, changed);
    EXPECT_EQ(qHash(face), qHash(GroupFace::fromJson(test::sampleFace())));
    QSet<GroupFace> set{face, GroupFace::fromJson(test::sampleFace()), changed};
    EXPECT_EQ(set.size(), 2);
}

TEST(GroupRulesCheck, TitleLengthInUtf16Units) {
    EXPECT_EQ(GroupRules::checkTitle(QStringLiteral("   ")), QStringLiteral("Название не может быть пустым"));
    EXPECT_EQ(GroupRules::checkTitle(QString(64, QLatin1Char('a'))), std::nullopt);
    EXPECT_EQ(GroupRules::checkTitle(QStringLiteral("  ") + QString(64, QLatin1Char('a')) + QStringLiteral("\n")),
              std::nullopt);
    EXPECT_EQ(GroupRules::checkTitle(QString(65, QLatin1Char('a'))), QStringLiteral("Название — не длиннее 64 знаков"));
    EXPECT_EQ(GroupRules::checkTitle(QString(31, QLatin1Char('a')) + QStringLiteral("😀").repeated(17)),
              QStringLiteral("Название — не длиннее 64 знаков"));
}

TEST(GroupRulesCheck, RolesThatManage) {
    EXPECT_TRUE(GroupRole::canManage(QStringLiteral("owner")));
    EXPECT_TRUE(GroupRole::canManage(QStringLiteral("admin")));
    EXPECT_FALSE(GroupRole::canManage(QStringLiteral("member")));
    EXPECT_FALSE(GroupRole::canManage(QStringLiteral("Admin")));
    EXPECT_FALSE(GroupRole::canManage(QString()));
}

TEST(AccountRules, Usernames) {
    const QString shape = QStringLiteral("Только латиница, цифры и «_», начинается с буквы");
    const struct {
        QString name;
        std::optional<QString> error;
    } rows[] = {
        {QStringLiteral("abcd"), QStringLiteral("Имя — не короче 5 знаков")},
        {QStringLiteral("  abcd  "), QStringLiteral("Имя — не короче 5 знаков")},
        {QStringLiteral("abcde"), std::nullopt},
        {QStringLiteral("a_b_c9"), std::nullopt},
        {QStringLiteral("1abcd"), shape},
        {QStringLiteral("abcd_"), shape},
        {QStringLiteral("ab__cd"), shape},
        {QStringLiteral("абвгд"), shape},
        {QStringLiteral("ab cd"), shape},
        {QString(32, QLatin1Char('a')), std::nullopt},
        {QString(33, QLatin1Char('a')), QStringLiteral("Имя — не длиннее 32 знаков")},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(Rules::usernameError(row.name), row.error) << row.name.toStdString();
    }
    EXPECT_EQ(Rules::normalizeUsername(QStringLiteral(" @Alice ")), QStringLiteral("Alice"));
    EXPECT_EQ(Rules::normalizeUsername(QStringLiteral("@@bob")), QStringLiteral("@bob"));
}

TEST(AccountRules, DisplayNames) {
    EXPECT_EQ(Rules::displayNameError(QStringLiteral(" \t")), QStringLiteral("Укажите имя"));
    EXPECT_EQ(Rules::displayNameError(QStringLiteral("😀").repeated(32)), std::nullopt);
    EXPECT_EQ(Rules::displayNameError(QStringLiteral("😀").repeated(64)), QStringLiteral("Имя — не длиннее 64 знаков"));
    EXPECT_EQ(Rules::displayNameError(QString(65, QLatin1Char('a'))), QStringLiteral("Имя — не длиннее 64 знаков"));
}

TEST(AccountRules, Emails) {
    const QString bad = QStringLiteral("Неверный адрес почты");
    for (const char *ok : {"a@b.c", " user.name+tag@mail.example.org ", "x@a..b", "x@.a.b"}) {
        EXPECT_EQ(Rules::emailError(QString::fromUtf8(ok)), std::nullopt) << ok;
    }
    for (const char *wrong : {"", "a", "@b.c", "a@", "a@b", "a@.b", "a@b.", "a@@b.c", "a b@c.d", "a@b c.d", "a@b.c@d.e",
                              "a@b\u00a0c.d"}) {
        EXPECT_EQ(Rules::emailError(QString::fromUtf8(wrong)), bad) << wrong;
    }
}
