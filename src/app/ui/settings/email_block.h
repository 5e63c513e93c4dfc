#pragma once

#include <QCoroTask>
#include <QWidget>

#include <optional>
#include <tuple>

class QVBoxLayout;

namespace tazu {

class AccountEmail;
class ListRow;
class SwitchRow;
class TazuClient;

// The e-mail rows of the security page: binding an address with an e-mailed
// code, or the verified address with its unbinding and the switch for
// e-mailed login codes. It follows the signed-in account as the client changes.
class EmailBlock final : public QWidget {
    Q_OBJECT

public:
    EmailBlock(TazuClient &client, AccountEmail &email, QWidget *parent = nullptr);

    // "Привязать почту" while no address is verified, else none.
    [[nodiscard]] ListRow *bindRow() const { return _bind; }
    // The verified address and its switch, else none.
    [[nodiscard]] ListRow *addressRow() const { return _address; }
    [[nodiscard]] SwitchRow *codesRow() const { return _codes; }

private:
    void _sync();
    QCoro::Task<void> _bindAddress();
    QCoro::Task<void> _sendAddress(QString address);
    QCoro::Task<void> _unbind();
    QCoro::Task<void> _setLoginCodes(bool on);

    TazuClient &_client;
    AccountEmail &_email;
    QVBoxLayout *_rows;
    // What the rows show: the verified address or none, and the switch.
    std::optional<std::tuple<std::optional<QString>, bool>> _shown;
    ListRow *_bind = nullptr;
    ListRow *_address = nullptr;
    SwitchRow *_codes = nullptr;
};

} // namespace tazu
