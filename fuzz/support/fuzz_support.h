#pragma once

#include "crypto/crypto_exception.h"
#include "protocol/api_error.h"
#include "util/error.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace tazu::fuzz {

// The input as bytes, copied, so a parser never reads past the fuzzer's buffer.
[[nodiscard]] inline QByteArray bytesOf(const std::uint8_t *data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

// A Qt application object for parsers that need one (settings, colours),
// made once per process.
void ensureApp();

// Runs one parse. The errors the parsers document (FormatError, StateError,
// ApiError, TazuCryptoException) are a normal outcome; anything else leaves,
// and the fuzzer reports it as a finding.
template <typename F>
int guarded(F &&parse) {
    try {
        parse();
    } catch (const FormatError &) {
    } catch (const StateError &) {
    } catch (const ApiError &) {
    } catch (const TazuCryptoException &) {
    }
    return 0;
}

// For harnesses of several readers: the first byte picks the reader, the
// rest of the input is what it reads.
using Reader = void (*)(const QByteArray &input);
inline int dispatch(const std::uint8_t *data, std::size_t size, std::initializer_list<Reader> readers) {
    if (size == 0) {
        return 0;
    }
    const Reader read = readers.begin()[data[0] % readers.size()];
    const QByteArray input = bytesOf(data + 1, size - 1);
    return guarded([&] { read(input); });
}

} // namespace tazu::fuzz
