// The types of libcrypto's 0.9.8 interface, as far as its callers have to know them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "primitives/bytes.h"

// Never looked into. They carry the library's own tags so that the compiler can check the linked functions.
struct bf_key_st;
struct bignum_ctx;
struct bignum_st;
struct bio_st;
struct cast_key_st;
struct DES_ks;
struct evp_cipher_st;
struct evp_md_ctx_st;
struct evp_md_st;
struct evp_pkey_st;
struct MD4state_st;
struct rand_meth_st;

namespace kiv::shape {

using Bio = bio_st;
using BlowfishSchedule = bf_key_st;
using CastSchedule = cast_key_st;
using Cipher = evp_cipher_st;
using DesSchedule = DES_ks;
using Digest = evp_md_st;
using DigestContext = evp_md_ctx_st;
using Key = evp_pkey_st;
using Md4Context = MD4state_st;
using Number = bignum_st;
using NumberContext = bignum_ctx;
using RandomMethod = rand_meth_st;
struct CipherContext;
struct HmacContext;

inline constexpr size_t kDesBlockSize = 8;
using DesBlock = uint8_t[kDesBlockSize];
using PassphraseCallback = int(char*, int, int, void*);

// This interface has no accessors: numbers are read and written in place. Only the first fields of each structure
// are declared, so these objects must come from the library and never be copied.
struct Rsa {
    int padding;
    long version;
    const void* method;
    void* engine;
    Number* n;
    Number* e;
    Number* d;
    Number* p;
    Number* q;
    Number* dmp1;
    Number* dmq1;
    Number* iqmp;
};

struct Dsa {
    int padding;
    long version;
    int writeParameters;
    Number* p;
    Number* q;
    Number* g;
    Number* publicValue;
    Number* privateValue;
};

struct Dh {
    int padding;
    int version;
    Number* p;
    Number* g;
    long length;
    Number* publicValue;
    Number* privateValue;
};

struct DsaSignature {
    Number* r;
    Number* s;
};

// Zeroed room for a structure that the caller has to supply. It holds keys, so it is wiped.
template <typename T, size_t Size>
class Storage {
public:
    static constexpr size_t kSize = Size;

    Storage() = default;
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;
    ~Storage() { Wipe(m_bytes.data(), Size); }

    [[nodiscard]] T* Get() { return reinterpret_cast<T*>(m_bytes.data()); }

private:
    // The 32-bit heap gives no more than this, whatever the compiler believes.
    alignas(uint64_t) std::array<uint8_t, Size> m_bytes{};
};

// Each is about twice what a usual build of the library needs, since word sizes are a choice of whoever built it.
using BlowfishStorage = Storage<BlowfishSchedule, 8448>;
using CastStorage = Storage<CastSchedule, 512>;
using CipherStorage = Storage<CipherContext, 512>;
using DesStorage = Storage<DesSchedule, 256>;
using HmacStorage = Storage<HmacContext, 512>;
using Md4Storage = Storage<Md4Context, 256>;

}  // namespace kiv::shape
