// The account vault (the sealed blob, and the record it carries) and the
// login-key parameters the server hands out.
#include "support/fuzz_support.h"

#include "crypto/account_vault.h"
#include "crypto/login_keys.h"

#include <QtEndian>

using namespace tazu;

namespace {

const QByteArray kKey(32, '\x55');

void sealed(const QByteArray &input) {
    (void)AccountVault::open(input, kKey);
}

void record(const QByteArray &input) {
    (void)AccountVault::fromJson(J::decode(input)).toJson();
}

// Eight bytes of iteration count, then the salt.
void loginParams(const QByteArray &input) {
    if (input.size() >= 8) {
        LoginKeys::checkServerParams(input.mid(8), qFromBigEndian<qint64>(input.constData()));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    return fuzz::dispatch(data, size, {sealed, record, loginParams});
}
