/*
 * Lists the account's sessions and lets the user end those on other devices. The constructor puts
 * a spinner above an empty column of rows and starts load(), which fetches the list and hands it
 * to _show() to rebuild the rows. A row's button runs _end(), which calls load() again, so the
 * rows come from the service's answer and not from a local edit. Both coroutines can outlive the
 * widget, so they check a QPointer after waiting before they touch a member.
 */
#include "app/ui/settings/sessions_block.h"

#include "app/data/fmt.h"
#include "app/state/account_sessions.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/list_row.h"
#include "app/ui/kit/spinner.h"
#include "app/ui/settings/settings_rows.h"
#include "app/ui/widgets/settings_dialogs.h"
#include "util/detached.h"

#include <QPointer>
#include <QVBoxLayout>

namespace tazu {

namespace {

constexpr int kSpinnerSize = 20;
constexpr int kSpinnerPadding = 16;

const QString kThisDevice = QStringLiteral(" — это устройство");
const QString kActivity = QStringLiteral("Активность: ");
const QString kEnd = QStringLiteral("Завершить");

// The comparison is exact, case included: "iOS" gets the phone, while "ios" would fall through to
// the globe.
Icon platformIcon(const QString &platform) {
    if (platform == QLatin1String("android")) {
        return Glyphs::androidPhone();
    }
    if (platform == QLatin1String("iOS")) {
        return Glyphs::iPhone();
    }
    if (platform == QLatin1String("windows") || platform == QLatin1String("macOS") ||
        platform == QLatin1String("linux")) {
        return Glyphs::computer();
    }
    return Glyphs::globe();
}

} // namespace

SessionsBlock::SessionsBlock(AccountSessions &sessions, QWidget *parent)
    : QWidget(parent), _service(sessions), _rows(new QVBoxLayout), _waiting(new QWidget),
      _spinner(new Spinner(kSpinnerSize)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *centre = new QVBoxLayout(_waiting);
    centre->setContentsMargins(0, kSpinnerPadding, 0, kSpinnerPadding);
    centre->addWidget(_spinner, 0, Qt::AlignHCenter);
    column->addWidget(_waiting);
    _rows->setContentsMargins(0, 0, 0, 0);
    _rows->setSpacing(0);
    column->addLayout(_rows);
    startDetached(load(), QStringLiteral("сеансы"));
}

QCoro::Task<void> SessionsBlock::load() {
    QPointer<SessionsBlock> self(this);
    AccountSessions &service = _service;
    // Empty after a failure, which differs from a loaded list with no sessions: that one still
    // reaches _show() and clears the rows.
    std::optional<QList<SessionDto>> loaded;
    try {
        loaded = co_await service.list();
    } catch (...) {
        // The list stays as it was; a later load may succeed.
    }
    if (!self) {
        co_return;
    }
    ++_loads;
    if (loaded) {
        _sessions = std::move(loaded);
        _show();
    }
}

void SessionsBlock::_show() {
    // A failed first load does not get here, so the spinner stays up until some load succeeds.
    _waiting->hide();
    clearRows(*_rows);
    // These pointers dangle once clearRows() has deleted the rows, so both are emptied together.
    _rowList.clear();
    for (const SessionDto &session : std::as_const(*_sessions)) {
        auto *row = new ListRow(platformIcon(session.platform),
                                session.deviceName + (session.current ? kThisDevice : QString()),
                                kActivity + Fmt::listStamp(session.lastActiveAt));
        if (!session.current) {
            auto *end = new Button(Button::Kind::text, kEnd);
            // Copied because `session` refers into _sessions, which the next load replaces.
            const qint64 id = session.id;
            connect(end, &Button::clicked, this,
                    [this, id] { startDetached(runSafe(this, _end(id)), QStringLiteral("сеансы")); });
            row->setTrailing(end);
        }
        _rows->addWidget(row);
        _rowList << row;
    }
}

QCoro::Task<void> SessionsBlock::_end(qint64 id) {
    QPointer<SessionsBlock> self(this);
    AccountSessions &service = _service;
    // If this throws, the reload below is skipped and the rows stay as they are.
    co_await service.end(id);
    if (self) {
        co_await load();
    }
}

} // namespace tazu
