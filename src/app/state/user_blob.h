#pragma once

#include "protocol/j.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace tazu {

class AccountContext;
class FrameRouter;
class VaultModel;

// One sealed per-user document on the server ("chats", "stickers") with
// optimistic versioning. The owning model keeps the document's lists; this
// keeps the server version and runs the fetch and the save loop, which
// re-applies a change to the latest document whenever another device
// stored first.
class UserBlob final {
public:
    // Hands a fetched document to the model (none: nothing is stored).
    using Apply = std::function<void(const std::optional<Json> &document)>;
    // One try of a change: the document to store, and what makes the
    // changed lists the model's own once the server took it.
    struct Attempt {
        Json document;
        std::function<void()> commit;
    };
    // Applies the change to copies of the model's current lists.
    using Prepare = std::function<Attempt()>;

    static constexpr int maxAttempts = 5;

    UserBlob(AccountContext &account, VaultModel &vault, QString name, QString conflictMessage);

    [[nodiscard]] const QString &name() const { return _name; }
    [[nodiscard]] qint64 version() const { return _version; }
    void reset() { _version = 0; }

    // Fetches the stored document; the version is taken before the blob is opened.
    QCoro::Task<std::optional<Json>> fetch();
    // Fetches and applies the document while `owner` lives and the account
    // stays; a failure is printed as `what`, never thrown. False when
    // `owner` went away meanwhile.
    QCoro::Task<bool> load(QPointer<QObject> owner, Apply apply, QString what);
    // Runs `reload` whenever the server says another device stored this
    // document.
    void routeChanges(FrameRouter &router, std::function<QCoro::Task<void>()> reload) const;
    // Stores a change; a conflict refetches (through `apply`, which must not
    // notify) and tries again, five times at most.
    QCoro::Task<void> save(Prepare prepare, Apply apply);

private:
    AccountContext &_account;
    VaultModel &_vault;
    QString _name;
    QString _conflictMessage;
    qint64 _version = 0;
};

} // namespace tazu
