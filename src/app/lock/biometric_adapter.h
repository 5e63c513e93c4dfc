#pragma once

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace tazu {

// The platform's biometric confirmation as the app lock uses it.
class BiometricAdapter {
public:
    virtual ~BiometricAdapter() = default;
    // The name of the method, worded to follow "по"; none where the
    // platform offers no method.
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> biometricLabel() = 0;
    // A credential to keep (possibly empty), or none when enrolment failed.
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> enroll() = 0;
    // Asks the user to confirm with `prompt` shown; false on any failure.
    [[nodiscard]] virtual QCoro::Task<bool> verify(QString prompt) = 0;
};

// The adapter of this platform: the Linux desktop names no method.
[[nodiscard]] std::unique_ptr<BiometricAdapter> createBiometricAdapter();

} // namespace tazu
