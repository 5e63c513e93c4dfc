#pragma once

#include <openssl/evp.h>

// The digests as fetched from the provider, shared by the units of
// src/crypto that hash; not for use outside it.
namespace tazu::ossl {

[[nodiscard]] const EVP_MD *sha256Md();

} // namespace tazu::ossl
