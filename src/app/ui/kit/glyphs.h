#pragma once

#include "app/ui/kit/icon.h"

namespace tazu {

// The program's glyphs, drawn for it on a 24 × 24 grid; screens add theirs here.
namespace Glyphs {

// The kit's own.
[[nodiscard]] Icon back();
[[nodiscard]] Icon check();
[[nodiscard]] Icon dropDown();
[[nodiscard]] Icon plus();

// The bottom tabs: outlined, and filled when chosen.
[[nodiscard]] Icon chat(bool filled);
[[nodiscard]] Icon person(bool filled);
[[nodiscard]] Icon settings(bool filled);

// The update banner and section.
[[nodiscard]] Icon update();
[[nodiscard]] Icon tag();

// The settings: its sections, accounts, sessions and e-mail.
[[nodiscard]] Icon accounts();
[[nodiscard]] Icon bell();
[[nodiscard]] Icon media();
[[nodiscard]] Icon server();
[[nodiscard]] Icon info();
[[nodiscard]] Icon logout();
[[nodiscard]] Icon checkCircle();
[[nodiscard]] Icon androidPhone();
[[nodiscard]] Icon iPhone();
[[nodiscard]] Icon computer();
[[nodiscard]] Icon globe();
[[nodiscard]] Icon mail();

// The saved-messages mark.
[[nodiscard]] Icon bookmark();
// The chat list and its rows.
[[nodiscard]] Icon menu();
[[nodiscard]] Icon pin(bool filled);
[[nodiscard]] Icon mute(bool muted);
[[nodiscard]] Icon read();
[[nodiscard]] Icon folder();
[[nodiscard]] Icon edit();
[[nodiscard]] Icon lock();
// The app lock's settings: a code, a delay, locking at once, turning it off, a choice.
[[nodiscard]] Icon password();
[[nodiscard]] Icon timer();
[[nodiscard]] Icon lockClock();
[[nodiscard]] Icon lockOpen();
[[nodiscard]] Icon radio(bool on);
[[nodiscard]] Icon groupAdd();
[[nodiscard]] Icon moon();
[[nodiscard]] Icon clock();
[[nodiscard]] Icon bellOff();
[[nodiscard]] Icon close();
[[nodiscard]] Icon tune();
[[nodiscard]] Icon search();
// A row that opens what it names.
[[nodiscard]] Icon chevronRight();
// Message bubbles: delivery, call records and attachment kinds.
[[nodiscard]] Icon doubleCheck();
[[nodiscard]] Icon errorSign();
[[nodiscard]] Icon callOutgoing();
[[nodiscard]] Icon callIncoming();
[[nodiscard]] Icon phone();
[[nodiscard]] Icon videocam();
[[nodiscard]] Icon document();
[[nodiscard]] Icon mic();
[[nodiscard]] Icon play();
[[nodiscard]] Icon photo();
// Folder pages and stickers.
[[nodiscard]] Icon folderAdd();
[[nodiscard]] Icon dragHandle();
[[nodiscard]] Icon trash();
[[nodiscard]] Icon addPhoto();
[[nodiscard]] Icon brokenImage();
[[nodiscard]] Icon square();
[[nodiscard]] Icon circle();

// Playback (with play above).
[[nodiscard]] Icon pause();
[[nodiscard]] Icon volume(bool on);
[[nodiscard]] Icon fullScreen(bool on);
[[nodiscard]] Icon playOutline();

// The emoji picker: its categories and the backspace key.
[[nodiscard]] Icon smiley();
[[nodiscard]] Icon paw();
[[nodiscard]] Icon fastFood();
[[nodiscard]] Icon running();
[[nodiscard]] Icon city();
[[nodiscard]] Icon lightBulb();
[[nodiscard]] Icon emojiSymbols();
[[nodiscard]] Icon flag();
[[nodiscard]] Icon backspace();
// A smiling face with a plus: more reactions.
[[nodiscard]] Icon addReaction();

// A reply: a message row swiped towards it, and the composer's reply banner.
[[nodiscard]] Icon reply();

// The conversation page and its composer.
[[nodiscard]] Icon attach();
[[nodiscard]] Icon send();
[[nodiscard]] Icon keyboard();
[[nodiscard]] Icon arrowDown();
[[nodiscard]] Icon more();
[[nodiscard]] Icon shield();
[[nodiscard]] Icon hourglass();

// The message menu and the forward dialog.
[[nodiscard]] Icon copy();
[[nodiscard]] Icon forward();
[[nodiscard]] Icon refresh();
[[nodiscard]] Icon folderOpen();
[[nodiscard]] Icon group();

// Direct transfers: two opposite arrows in a circle, and a download.
[[nodiscard]] Icon transfer();
[[nodiscard]] Icon download();

// The call screen: hanging up, switched-off camera and microphone, the
// camera flip, screen sharing and the sources of the screen picker.
[[nodiscard]] Icon callEnd();
[[nodiscard]] Icon videocamOff();
[[nodiscard]] Icon micOff();
[[nodiscard]] Icon flipCamera();
[[nodiscard]] Icon screenShare();
[[nodiscard]] Icon monitor();
[[nodiscard]] Icon window();
// The group pages: the look of a group, and the step forward of a flow.
[[nodiscard]] Icon palette();
[[nodiscard]] Icon arrowForward();

// A chain link.
[[nodiscard]] Icon link();
// Profiles: "none" on a choice, the own-colour dropper, a QR code and the
// at-sign of a username.
[[nodiscard]] Icon blocked();
[[nodiscard]] Icon colorize();
[[nodiscard]] Icon qrCode();
[[nodiscard]] Icon atSign();

} // namespace Glyphs

} // namespace tazu
