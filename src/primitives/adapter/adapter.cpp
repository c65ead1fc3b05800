#include "primitives/adapter/adapter.h"

#include <algorithm>

#include "primitives/adapter/openssl.h"

namespace kiv::adapter {
namespace {

static_assert(sizeof(BF_KEY) <= shape::BlowfishStorage::kSize);
static_assert(sizeof(CAST_KEY) <= shape::CastStorage::kSize);
static_assert(sizeof(DES_key_schedule) <= shape::DesStorage::kSize);
static_assert(sizeof(MD4_CTX) <= shape::Md4Storage::kSize);

constexpr int (*FIPS_mode)() = nullptr;
constexpr int (*FIPS_mode_set)(int) = nullptr;

// Only renamed.
constexpr auto EVP_MD_CTX_create = EVP_MD_CTX_new;
constexpr auto EVP_MD_CTX_destroy = EVP_MD_CTX_free;
constexpr auto PKCS12_certbag2x509 = PKCS12_SAFEBAG_get1_cert;
constexpr auto sk_num = OPENSSL_sk_num;
constexpr auto sk_pop_free = OPENSSL_sk_pop_free;
constexpr auto sk_value = OPENSSL_sk_value;

// The library now sets itself up on demand and is cleaned up as a whole, by Stop.
void DoNothing() {}
constexpr auto CRYPTO_cleanup_all_ex_data = DoNothing;
constexpr auto ERR_free_strings = DoNothing;
constexpr auto EVP_cleanup = DoNothing;
constexpr auto OBJ_cleanup = DoNothing;
constexpr auto OPENSSL_add_all_algorithms_conf = DoNothing;

// It did not use to complain of parity or of weak keys.
int DES_set_key(const_DES_cblock* key, DES_key_schedule* schedule) {
    DES_set_key_unchecked(key, schedule);
    return 0;
}

// The errors were all that a thread had in 0.9.8. Now it has random generators of its own as well.
void ERR_remove_state(unsigned long /*thread*/) {
    OPENSSL_thread_stop();
}

void* CRYPTO_malloc(int size, const char* file, int line) {
    return size > 0 ? ::CRYPTO_malloc(static_cast<size_t>(size), file, line) : nullptr;
}

void CRYPTO_free(void* memory) {
    ::CRYPTO_free(memory, nullptr, 0);
}

int i2d_ASN1_bytes(ASN1_STRING* value, uint8_t** output, int tag, int tagClass) {
    if (!value) return 0;
    if (tag == V_ASN1_BIT_STRING) return i2d_ASN1_BIT_STRING(value, output);
    const int length = ASN1_STRING_length(value);
    if (output) {
        ASN1_put_object(output, tag == V_ASN1_SEQUENCE || tag == V_ASN1_SET ? 1 : 0, length, tag, tagClass);
        *output = std::copy_n(ASN1_STRING_get0_data(value), length, *output);
    }
    return ASN1_object_size(0, length, tag);
}

// A slot that is called takes only a function of exactly its signature.
template <typename Function>
void Fill(Function*& slot, Function* function) {
    slot = function;
}

template <typename Function>
void Fill(shape::Uncalled*& slot, Function* function) {
    slot = reinterpret_cast<shape::Uncalled*>(reinterpret_cast<void (*)()>(function));
}

}  // namespace

shape::EntryPoints Start() {
    // An exit handler would outlive our module and crash the host.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT | OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);

    // A name means our function where this namespace has one, and otherwise OpenSSL's.
    shape::EntryPoints table;
#define KIV_FILL_SLOT(name, signature) Fill(table.name, name);
    KIV_CRYPTO_SLOTS(KIV_FILL_SLOT)
#undef KIV_FILL_SLOT
    return table;
}

void Stop() {
    OPENSSL_cleanup();
}

}  // namespace kiv::adapter
