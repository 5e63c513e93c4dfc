#pragma once

class QWidget;

namespace tazu {

class Providers;
struct UserPublic;

// A plain row of a person: the avatar, the display name and "@" username in
// the muted colour beneath, with an optional widget at the right end. It
// takes no taps of its own.
[[nodiscard]] QWidget *personRow(Providers &providers, const UserPublic &user, double avatarSize, int height,
                                 int inset, QWidget *trailing = nullptr);

} // namespace tazu
