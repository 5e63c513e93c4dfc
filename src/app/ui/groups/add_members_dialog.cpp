/*
 * Builds a modal dialog around a ContactPicker and turns its ticks into a list of users. The set
 * of chosen ids is shared by the picker's toggle handler, which edits it, and the dialog's choice
 * handler, which reads it. askNewMembers wraps this in a coroutine that ends with the picked
 * users.
 */
#include "app/ui/groups/add_members_dialog.h"

#include "app/ui/groups/contact_picker.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/dialog.h"

#include <QPointer>
#include <QScrollArea>

#include <memory>

namespace tazu {

namespace {

constexpr int kWidth = 420;
constexpr int kMostHeight = 400;
// Index into the action list {kCancel, kAddMembers}, so the two must keep their order.
constexpr int kAddChoice = 1;

const QString kTitle = QStringLiteral("Добавить в группу");
const QString kCancel = QStringLiteral("Отмена");
const QString kAddMembers = QStringLiteral("Добавить");
const QString kNobody = QStringLiteral("Некого добавить: все, с кем у вас есть переписка, уже в группе.");

} // namespace

Dialog *addMembersDialog(QWidget &host, Providers &providers, QList<UserPublic> candidates,
                         std::function<void(QList<UserPublic>)> onAdd) {
    auto *dialog = new Dialog(host.window(), kTitle, {}, {kCancel, kAddMembers});
    dialog->setObjectName(QStringLiteral("addMembersDialog"));
    dialog->setMaxWidth(kWidth);
    Button *add = dialog->action(kAddChoice);
    add->setEnabled(false);

    // Shared by two lambdas that run after this function has returned.
    auto chosen = std::make_shared<QSet<qint64>>();
    // The picker and the button are the dialog's, so they outlive every toggle.
    auto picker = std::make_shared<QPointer<ContactPicker>>();
    // The toggle handler has to exist before the picker does, so it captures an empty QPointer
    // that is filled once the picker is built.
    ContactPicker::Fields fields;
    fields.contacts = candidates;
    fields.emptyText = kNobody;
    fields.onToggle = [picker, chosen, add](const UserPublic &user) {
        // remove() is false when the id was absent: the first toggle of id 7 inserts it, the
        // second takes it out.
        if (!chosen->remove(user.id)) {
            chosen->insert(user.id);
        }
        add->setEnabled(!chosen->isEmpty());
        if (*picker) {
            (*picker)->setSelected(*chosen);
        }
    };
    *picker = new ContactPicker(providers, std::move(fields));
    (*picker)->setObjectName(QStringLiteral("addMembersPicker"));
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(*picker);
    // A hint of 250 gives 250; a hint of 900 gives 400 and the rest scrolls.
    scroll->setMinimumHeight(std::min((*picker)->sizeHint().height(), kMostHeight));
    dialog->setContent(scroll);
    QObject::connect(dialog, &ModalLayer::chosen, dialog,
                     [candidates = std::move(candidates), chosen, onAdd = std::move(onAdd)](int choice) {
                         if (choice != kAddChoice || !onAdd) {
                             return;
                         }
                         QList<UserPublic> picked;
                         // Walking the candidates, not the set, keeps list order whatever the
                         // order of ticking.
                         for (const UserPublic &user : candidates) {
                             if (chosen->contains(user.id)) {
                                 picked.append(user);
                             }
                         }
                         onAdd(std::move(picked));
                     });
    return dialog;
}

QCoro::Task<QList<UserPublic>> askNewMembers(QWidget &host, Providers &providers, QList<UserPublic> candidates) {
    auto picked = std::make_shared<QList<UserPublic>>();
    // The list is filled by the callback, not by open(), whose result is dropped; without a
    // callback it stays empty.
    Dialog *dialog = addMembersDialog(host, providers, std::move(candidates),
                                      [picked](QList<UserPublic> users) { *picked = std::move(users); });
    (void)co_await dialog->open();
    co_return *picked;
}

} // namespace tazu
