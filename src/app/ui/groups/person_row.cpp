/*
 * Assembles a row of fixed height from nested layouts and returns it without a parent, so the
 * caller must add it to a layout or delete it. The texts are set once from the user passed in: a
 * changed user needs a new row.
 */
#include "app/ui/groups/person_row.h"

#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/widgets/avatar.h"
#include "protocol/user_public.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tazu {

namespace {

constexpr int kAvatarGap = 16;

} // namespace

QWidget *personRow(Providers &providers, const UserPublic &user, double avatarSize, int height, int inset,
                   QWidget *trailing) {
    auto *row = new QWidget;
    row->setFixedHeight(height);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(inset, 0, inset, 0);
    line->setSpacing(kAvatarGap);
    Avatar::Fields fields;
    fields.userId = user.id;
    fields.name = user.displayName;
    fields.size = avatarSize;
    line->addWidget(new Avatar(providers, fields));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    // This stretch and the one after the labels keep the two lines together at the middle of the
    // row's height.
    texts->addStretch();
    // Names come from other users: plain text only.
    texts->addWidget(new TextLabel(user.displayName, kit::kRowTitlePx));
    texts->addWidget(new TextLabel(QStringLiteral("@") + user.username, kit::kRowSubtitlePx, QFont::Normal,
                                   TextLabel::Tone::muted));
    texts->addStretch();
    // The stretch factor gives the texts all spare width, which pushes the trailing widget to the
    // right end.
    line->addLayout(texts, 1);
    if (trailing) {
        line->addWidget(trailing);
    }
    return row;
}

} // namespace tazu
