#pragma once

#include "util/error.h"

namespace tazu {

// The one error of the cryptographic and session code. It is raised with one
// of the fixed texts below, which screens show as they are, or, for a failure
// of the library itself or a key of the wrong size, with a text naming it.
class TazuCryptoException final : public TazuError {
public:
    explicit TazuCryptoException(const char *utf8Text) : TazuError(QString::fromUtf8(utf8Text)) {}
    explicit TazuCryptoException(QString message) : TazuError(std::move(message)) {}
};

namespace cryptoText {

inline constexpr char corruptData[] = "Повреждённые данные";
inline constexpr char cannotDecrypt[] = "Не расшифровывается: другой ключ или данные повреждены";
inline constexpr char corruptMessageOrNewer[] = "Повреждённое сообщение или версия новее приложения";
inline constexpr char corruptHistory[] = "Повреждённая запись истории";
inline constexpr char corruptMessageKey[] = "Повреждённый ключ сообщения";
inline constexpr char keyForOtherMessage[] = "Ключ пришёл не к этому сообщению";
inline constexpr char corruptReaction[] = "Повреждённая реакция";
inline constexpr char fileCorrupt[] = "Файл повреждён";
inline constexpr char fileTruncated[] = "Файл обрезан";
inline constexpr char fileCorruptOrNewer[] = "Файл повреждён или создан более новой версией Tazu";
inline constexpr char vaultCorrupt[] = "Сейф повреждён";
inline constexpr char vaultOldFormat[] = "Сейф старого образца — его нужно создать заново";
inline constexpr char corruptIdentity[] = "Повреждённый ключ личности";
inline constexpr char x25519KeySize[] = "Открытый ключ X25519 — 32 байта";
inline constexpr char invalidPublicKey[] = "Недопустимый открытый ключ";
inline constexpr char badSignedPreKey[] = "Подпись ключа собеседника не сходится — сервер мог его подменить";
inline constexpr char corruptSessionMessage[] = "Повреждённое сообщение";
inline constexpr char tooManySkipped[] = "Слишком много пропущенных сообщений";
inline constexpr char notSessionMessage[] = "Это не сообщение сеанса Tazu или версия новее приложения";
inline constexpr char unknownSessionKind[] = "Неизвестный вид сообщения сеанса";
inline constexpr char noSession[] = "Нет сеанса с этим устройством";
inline constexpr char oneTimeKeyUsed[] = "Одноразовый ключ уже истрачен";
inline constexpr char signedPreKeyReplaced[] = "Подписанный ключ этого устройства уже заменён";

} // namespace cryptoText

} // namespace tazu
