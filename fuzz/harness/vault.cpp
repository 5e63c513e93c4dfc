// The account vault (the sealed blob, and the record it carries) and the
// login-key parameters the server hands out.
#include "support/fuzz_support.h"

#include "crypto/account_vault.h"
#include "crypto/login_keys.h"

#include <QtEndian>

using namespace tazu;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static const QByteArray key(32, '\x55');
    if (size == 0) {
        return 0;
    }
    const QByteArray input = fuzz::bytesOf(data + 1, size - 1);
    return fuzz::guarded([&] {
        switch (data[0] % 3) {
        case 0: (void)AccountVault::open(input, key); break;
        case 1: (void)AccountVault::fromJson(J::decode(input)).toJson(); break;
        default:
            if (input.size() >= 8) {
                const qint64 iterations = qFromBigEndian<qint64>(input.constData());
                LoginKeys::checkServerParams(input.mid(8), iterations);
            }
            break;
        }
    });
}
