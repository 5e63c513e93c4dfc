#include "app/lock/biometric_adapter.h"

namespace tazu {

namespace {

// The Linux desktop has no biometric confirmation an application may ask for.
class NoBiometrics final : public BiometricAdapter {
public:
    QCoro::Task<std::optional<QString>> biometricLabel() override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> enroll() override { co_return QString(); }
    QCoro::Task<bool> verify(QString) override { co_return false; }
};

} // namespace

std::unique_ptr<BiometricAdapter> createBiometricAdapter() {
    return std::make_unique<NoBiometrics>();
}

} // namespace tazu
