#pragma once

#include "app/support/client_world.h"

#include <QHash>

#include <memory>

namespace tazu::test {

// Accounts whose folder and sticker lists finished loading after sign-in,
// and sealed documents stored for them as another device would.
class BlobWorld : public ClientWorld {
protected:
    // A new account of `name` (or, with `again`, another device of it); waits
    // until the lists loaded after sign-in, so no late load overtakes a save.
    TazuClient &account(ClientSlot &slot, const QString &name, bool again = false);
    // How often the folders announced a change while signed in.
    [[nodiscard]] int folderChanges(const TazuClient &client) const { return *_changes.value(&client); }
    // Seals `document` for the account and stores it over whatever is stored.
    void store(TazuClient &client, const QString &name, const Json &document);
    // PUT requests of the blob in the server's log.
    [[nodiscard]] int puts(const QString &name);

private:
    QHash<const TazuClient *, std::shared_ptr<int>> _changes;
};

} // namespace tazu::test
