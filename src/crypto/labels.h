#pragma once

#include <QByteArray>

#include <array>
#include <string_view>

// Every key-derivation info and associated-data label of the program, in one
// place. A label is part of every byte written under it: once data exists,
// its text never changes. Each is distinct from every other and none is a
// prefix of another, so no two constructions ever bind to the same bytes.
// New constructions add their labels here and to `all`.
namespace tazu::labels {

// Associated-data prefix of sealed message bodies.
inline constexpr std::string_view messageBody = "tazu/message-body/v1|";
// Associated-data prefix of history records.
inline constexpr std::string_view history = "tazu/history-record/v1|";
// Info prefix of reaction keys; the reacting user's id follows.
inline constexpr std::string_view reaction = "tazu/reaction-key/v1|";
// Info of the auth key sent to the server in place of the password.
inline constexpr std::string_view loginAuth = "tazu/login-auth-key/v1";
// Info of the vault key that stays on the device.
inline constexpr std::string_view loginVault = "tazu/login-vault-key/v1";
// Signed before a signed pre-key's public key.
inline constexpr std::string_view signedPreKey = "tazu/signed-prekey/v1|";
// Info of the X3DH shared key.
inline constexpr std::string_view x3dh = "tazu/x3dh-shared-key/v1";
// Info of the double ratchet's root step (new root key and chain key).
inline constexpr std::string_view ratchetRoot = "tazu/ratchet-root-chain/v1";
// Info of a ratchet message's AES key and nonce, from its chain seed.
inline constexpr std::string_view ratchetMessage = "tazu/ratchet-message-keys/v1";
// Salt of the key that seals this device's end-to-end state in the settings;
// followed by "/" and the user id it is the info.
inline constexpr std::string_view deviceState = "tazu/device-state/v1";
// Salt of the keys of sealed per-user documents on the server; followed by
// "/" and the document's name it is the info.
inline constexpr std::string_view userBlob = "tazu/user-blob/v1";

inline constexpr std::array all{messageBody, history, reaction, loginAuth, loginVault,
                                signedPreKey, x3dh, ratchetRoot, ratchetMessage, deviceState, userBlob};

[[nodiscard]] inline QByteArray bytes(std::string_view label) {
    return QByteArray(label.data(), static_cast<qsizetype>(label.size()));
}

} // namespace tazu::labels
