#pragma once

#include "app/state/chats/chats_world.h"
#include "ui/root/root_fixture.h"

#include "app/ui/root/home_shell.h"

namespace tazu::test {

// Signed-in clients with the whole window over one of them.
class HomeWorld : public ChatsWorld {
protected:
    // The shell the root shows for a signed-in client.
    static HomeShell &shellOf(Root &root);
    // Resizes the window and lets the layout settle.
    static void resize(Root &root, int width, int height = 700);
};

} // namespace tazu::test
