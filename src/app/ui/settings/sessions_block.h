#pragma once

#include "protocol/session_dto.h"

#include <QCoroTask>
#include <QList>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace tazu {

class AccountSessions;
class ListRow;
class Spinner;

// The devices signed in to the account, on the security page: a small
// progress circle until the first list arrives, then one row per session,
// each but this device's with "Завершить". Loaded when made and after each
// ended session.
class SessionsBlock final : public QWidget {
    Q_OBJECT

public:
    explicit SessionsBlock(AccountSessions &sessions, QWidget *parent = nullptr);

    [[nodiscard]] const std::optional<QList<SessionDto>> &sessions() const { return _sessions; }
    [[nodiscard]] const QList<ListRow *> &rows() const { return _rowList; }
    [[nodiscard]] Spinner &spinner() const { return *_spinner; }
    // Loads done so far, successful or not.
    [[nodiscard]] int loads() const { return _loads; }

    QCoro::Task<void> load();

private:
    void _show();
    QCoro::Task<void> _end(qint64 id);

    AccountSessions &_service;
    QVBoxLayout *_rows;
    // The progress circle until the first list arrives.
    QWidget *_waiting;
    Spinner *_spinner;
    std::optional<QList<SessionDto>> _sessions;
    QList<ListRow *> _rowList;
    int _loads = 0;
};

} // namespace tazu
