#pragma once

// The end-to-end engine's own texts, in one place.
namespace tazu::e2eText {

inline constexpr char notStarted[] = "Шифрование ещё не запущено";
// Every operation of an engine that was shut down (logout, account switch).
inline constexpr char stopped[] = "сброс";
inline constexpr char deliveryFailed[] = "Не удалось зашифровать для всех устройств собеседников — попробуйте ещё раз";
// A first message of a device that claims the own account under another identity than the vault's.
inline constexpr char foreignOwnIdentity[] = "Чужой ключ личности у вашей учётной записи — сообщение отклонено";
// Printed once per foreign identity; says where it came from, never a key.
inline constexpr char foreignOwnSaid[] = "шифрование: отклонён чужой ключ личности вашей учётной записи (%s)\n";
inline constexpr char fromBundle[] = "ключи устройства с сервера";
inline constexpr char fromFirstMessage[] = "первое сообщение устройства";
inline constexpr char fromProfile[] = "профиль с сервера";
// Prefix of the diagnostic line of a history upload that failed outright.
inline constexpr char historyPrefix[] = "история сообщений";

} // namespace tazu::e2eText
