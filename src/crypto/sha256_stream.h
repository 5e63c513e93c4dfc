#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

struct evp_md_ctx_st;

namespace tazu {

// A SHA-256 fed in parts, on libcrypto: files hash at the speed of the
// processor's SHA instructions rather than of a portable loop.
class Sha256Stream final {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream &) = delete;
    Sha256Stream &operator=(const Sha256Stream &) = delete;

    void add(QByteArrayView bytes);
    // The digest of everything added so far; adding may go on.
    [[nodiscard]] QByteArray result() const;

private:
    struct Free {
        void operator()(evp_md_ctx_st *context) const noexcept;
    };
    std::unique_ptr<evp_md_ctx_st, Free> _context;
};

} // namespace tazu
