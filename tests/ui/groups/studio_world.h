#pragma once

#include "app/state/groups/groups_world.h"
#include "ui/root/root_fixture.h"

#include "app/ui/groups/group_studio.h"

#include <QWidget>

namespace tazu::test {

// A group of two signed-in clients (an owner and an admin), a third
// signed-in user outside it, and the studio page in a real window.
class StudioWorld : public GroupsWorld {
protected:
    struct Group {
        TazuClient *owner;
        TazuClient *admin;
        TazuClient *third;
        qint64 chatId;
    };

    // The owner makes the group "Клуб" with the second user and makes them an admin.
    Group trio();
    // The owner gives the group this face; false when the admin's list does not show it in time.
    [[nodiscard]] static bool setFace(const Group &g, const GroupFace &face);
    // Opens the studio of the chat as the only page over the list and waits for it.
    static ::tazu::GroupStudio &openStudio(Root &root, qint64 chatId);
    // Pushes a studio made with these timings and picture hooks on the
    // window's navigator, over the shell, and waits for it.
    static ::tazu::GroupStudio &pushStudio(Root &root, qint64 chatId, PictureHooks hooks,
                                           ::tazu::GroupStudio::Timings timings = ::tazu::GroupStudio::kTimings);
    // Picture hooks whose picker hands out `picks` in turn and writes down each title asked.
    [[nodiscard]] static PictureHooks hooksOf(QStringList &picks, QStringList &titles);
    // Clicks the row of the open sheet or menu with this title; false when none shows.
    static bool chooseRow(Root &root, const QString &title);
    // A public picture of the client's, as the pictures of a face must be.
    static QString publicPicture(TazuClient &client, quint32 seed = 1);
    // The face the server keeps, as the owner reads it afresh.
    static GroupFace serverFace(TazuClient &owner, qint64 chatId);
    // The text of the snack bar over the window, or "" when none shows.
    [[nodiscard]] static QString snackOver(QWidget &place);
    // The visible child of the page by its object name; a test failure when there is none.
    template<typename T>
    [[nodiscard]] static T &part(QWidget &page, const char *name) {
        T *found = page.findChild<T *>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return *found;
    }
    // Every text drawn by the widget, joined by "|".
    [[nodiscard]] static QString textsOf(QWidget &widget);
};

} // namespace tazu::test
