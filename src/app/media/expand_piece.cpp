#include "app/media/expand_piece.h"

#include "util/error.h"

#include <zlib.h>

#include <memory>

namespace tazu {

namespace {

const QString kBadPieceSize = QStringLiteral("Неверный размер сжатого куска");
const QString kPieceTooLarge = QStringLiteral("Слишком большой распакованный кусок");
const QString kBrokenPiece = QStringLiteral("Повреждённый сжатый кусок");

// gzip framing (RFC 1952) around raw deflate; zlib checks CRC-32 and ISIZE.
constexpr int kGzipWindow = 16 + MAX_WBITS;

class Inflater final {
public:
    Inflater() {
        if (inflateInit2(&_stream, kGzipWindow) != Z_OK) {
            throw FormatError(kBrokenPiece);
        }
    }
    ~Inflater() { inflateEnd(&_stream); }
    Inflater(const Inflater &) = delete;
    Inflater &operator=(const Inflater &) = delete;

    z_stream *operator->() { return &_stream; }
    z_stream *get() { return &_stream; }

private:
    z_stream _stream{};
};

} // namespace

QByteArray expandPiece(const QByteArray &compressed, qint64 expected) {
    if (expected < 1 || expected > kMaxPiece || compressed.size() > kMaxPiece) {
        throw FormatError(kBadPieceSize);
    }
    // Exactly the announced size: a write past it would be a heap overflow,
    // which the sanitizers of the test build would catch.
    const auto output = std::make_unique<unsigned char[]>(static_cast<std::size_t>(expected));
    Inflater zs;
    // zlib's input pointer is not const in its API; it only reads.
    zs->next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.constData()));
    zs->avail_in = static_cast<uInt>(compressed.size());
    zs->next_out = output.get();
    zs->avail_out = static_cast<uInt>(expected);
    bool memberDone = false;
    while (true) {
        if (zs->avail_out == 0 && !memberDone) {
            // Output full mid-member: one more byte means the piece is too large.
            unsigned char probe = 0;
            zs->next_out = &probe;
            zs->avail_out = 1;
            const int rc = inflate(zs.get(), Z_NO_FLUSH);
            if (zs->avail_out == 0) {
                throw FormatError(kPieceTooLarge);
            }
            zs->next_out = output.get() + expected;
            zs->avail_out = 0;
            if (rc == Z_STREAM_END) {
                memberDone = true;
            } else {
                throw FormatError(kBrokenPiece);
            }
        } else if (!memberDone) {
            const int rc = inflate(zs.get(), Z_NO_FLUSH);
            if (rc == Z_STREAM_END) {
                memberDone = true;
            } else if (rc != Z_OK || (zs->avail_in == 0 && zs->avail_out > 0)) {
                // Invalid data, or the input ended inside a member.
                throw FormatError(kBrokenPiece);
            }
        }
        if (memberDone) {
            if (zs->avail_in == 0) {
                break;
            }
            // Another member follows.
            if (inflateReset(zs.get()) != Z_OK) {
                throw FormatError(kBrokenPiece);
            }
            memberDone = false;
        }
    }
    // Fewer bytes than announced.
    if (zs->avail_out != 0) {
        throw FormatError(kBrokenPiece);
    }
    return QByteArray(reinterpret_cast<const char *>(output.get()), static_cast<qsizetype>(expected));
}

} // namespace tazu
