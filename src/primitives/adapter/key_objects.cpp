// OpenSSL 3 hides the fields of its keys. Ours have the 0.9.8 layout, and each operation runs on a short-lived copy.
#include <memory>
#include <tuple>

#include "primitives/adapter/openssl.h"

namespace kiv::adapter {
namespace {

// An integral_constant converts to the function it holds, so it can be called as the deleter.
template <typename T, auto Free>
using Owned = std::unique_ptr<T, std::integral_constant<decltype(Free), Free>>;

using OwnedNumber = Owned<BIGNUM, BN_clear_free>;
using NativeRsa = Owned<RSA, ::RSA_free>;
using NativeDsa = Owned<DSA, ::DSA_free>;
using NativeDh = Owned<DH, ::DH_free>;
using NativeSignature = Owned<DSA_SIG, ::DSA_SIG_free>;

// Returned when a key can't be converted, by the wrappers of calls that themselves use -1 for an
// error. The others return 0.
constexpr int kError = -1;

template <typename Shape>
Shape* Allocate() {
    // Zeroed memory makes every field null, so an object that is only partly filled can still be
    // freed.
    return static_cast<Shape*>(OPENSSL_zalloc(sizeof(Shape)));
}

// Takes null, as the library's own free functions do. The numbers are wiped as they are freed,
// since some are private.
template <typename Shape, typename... Fields>
void Free(Shape* object, Fields... numbers) {
    if (!object) return;
    (BN_clear_free(object->*numbers), ...);
    OPENSSL_free(object);
}

// A "set0" function owns the numbers only once it has succeeded.
template <typename Setter, typename Native, typename... Numbers>
bool SetCopies(Setter set0, const Native& native, Numbers... numbers) {
    // BN_dup turns null into null, so an absent number can be passed on. If the setter refuses,
    // the tuple wipes and frees the copies.
    std::tuple copies{OwnedNumber(BN_dup(numbers))...};
    const auto handOver = [&](auto&... copy) {
        // This also catches a native object that could not be allocated, so callers need not test
        // for it.
        if (!native || set0(native.get(), copy.get()...) != 1) return false;
        ((std::ignore = copy.release()), ...);
        return true;
    };
    return std::apply(handOver, copies);
}

// A number that is missing stays missing.
bool Store(BIGNUM*& field, const BIGNUM* number) {
    // The old number is freed first, so the new one must not be the one that the field holds.
    BN_clear_free(field);
    field = BN_dup(number);
    // False only when there was a number and its copy failed.
    return field || !number;
}

NativeRsa ToNative(const shape::Rsa* key) {
    NativeRsa native(::RSA_new());
    if (!SetCopies(RSA_set0_key, native, key->n, key->e, key->d)) return nullptr;
    // A public key has no primes. The setter refuses null for them, so the call is left out.
    if (key->p && !SetCopies(RSA_set0_factors, native, key->p, key->q)) return nullptr;
    if (key->dmp1 && !SetCopies(RSA_set0_crt_params, native, key->dmp1, key->dmq1, key->iqmp)) return nullptr;
    return native;
}

NativeDsa ToNative(const shape::Dsa* key) {
    NativeDsa native(::DSA_new());
    if (!SetCopies(DSA_set0_pqg, native, key->p, key->q, key->g)) return nullptr;
    if (!SetCopies(DSA_set0_key, native, key->publicValue, key->privateValue)) return nullptr;
    return native;
}

NativeDh ToNative(const shape::Dh* group) {
    NativeDh native(::DH_new());
    // The group has no q, and the setter allows that. The two values below may be null as well, as
    // they are before DH_generate_key has run.
    if (!SetCopies(DH_set0_pqg, native, group->p, nullptr, group->g)) return nullptr;
    if (!SetCopies(DH_set0_key, native, group->publicValue, group->privateValue)) return nullptr;
    return native;
}

// Runs an operation on the native form of a key.
template <typename Shape, typename Operation>
int With(const Shape* key, int failure, Operation operation) {
    // The copy is destroyed on return. What the operation changes in it is lost unless the
    // operation stores it back, as DH_generate_key does.
    const auto native = ToNative(key);
    return native ? operation(native.get()) : failure;
}

}  // namespace

shape::Rsa* RSA_new() {
    return Allocate<shape::Rsa>();
}

void RSA_free(shape::Rsa* key) {
    using shape::Rsa;
    Free(key, &Rsa::n, &Rsa::e, &Rsa::d, &Rsa::p, &Rsa::q, &Rsa::dmp1, &Rsa::dmq1, &Rsa::iqmp);
}

int RSA_size(const shape::Rsa* key) {
    // Needs only the modulus, so no native copy is made: 2048 bits give 256 bytes.
    return BN_num_bytes(key->n);
}

const RSA_METHOD* RSA_get_method(const shape::Rsa* /*key*/) {
    return RSA_get_default_method();
}

int RSA_private_decrypt(int length, const uint8_t* from, uint8_t* to, shape::Rsa* key, int padding) {
    return With(key, kError, [=](RSA* rsa) { return ::RSA_private_decrypt(length, from, to, rsa, padding); });
}

// The result goes straight into the caller's buffer, which must have room for RSA_size bytes.
int RSA_private_encrypt(int length, const uint8_t* from, uint8_t* to, shape::Rsa* key, int padding) {
    return With(key, kError, [=](RSA* rsa) { return ::RSA_private_encrypt(length, from, to, rsa, padding); });
}

int RSA_public_decrypt(int length, const uint8_t* from, uint8_t* to, shape::Rsa* key, int padding) {
    return With(key, kError, [=](RSA* rsa) { return ::RSA_public_decrypt(length, from, to, rsa, padding); });
}

int RSA_public_encrypt(int length, const uint8_t* from, uint8_t* to, shape::Rsa* key, int padding) {
    return With(key, kError, [=](RSA* rsa) { return ::RSA_public_encrypt(length, from, to, rsa, padding); });
}

int RSA_sign(int type, const uint8_t* digest, unsigned length, uint8_t* signature, unsigned* size, shape::Rsa* key) {
    return With(key, 0, [=](RSA* rsa) { return ::RSA_sign(type, digest, length, signature, size, rsa); });
}

int RSA_verify(int type, const uint8_t* digest, unsigned length, uint8_t* signature, unsigned size, shape::Rsa* key) {
    return With(key, 0, [=](RSA* rsa) { return ::RSA_verify(type, digest, length, signature, size, rsa); });
}

int EVP_PKEY_set1_RSA(EVP_PKEY* holder, shape::Rsa* key) {
    // The holder takes its own reference to the native key, which therefore outlives With. Later
    // changes to our key do not reach the holder.
    return With(key, 0, [=](RSA* rsa) { return ::EVP_PKEY_set1_RSA(holder, rsa); });
}

shape::Rsa* EVP_PKEY_get1_RSA(EVP_PKEY* holder) {
    // Borrowed from the holder, so it is not freed here. It is null when the holder has another
    // kind of key.
    const RSA* rsa = EVP_PKEY_get0_RSA(holder);
    Owned<shape::Rsa, RSA_free> key(RSA_new());
    // Stops at the first copy that fails, and Owned then frees what was filled. For a public key
    // the private fields are null, which Store counts as success.
    const bool copied = rsa && key && Store(key->n, RSA_get0_n(rsa)) && Store(key->e, RSA_get0_e(rsa)) &&
                        Store(key->d, RSA_get0_d(rsa)) && Store(key->p, RSA_get0_p(rsa)) &&
                        Store(key->q, RSA_get0_q(rsa)) && Store(key->dmp1, RSA_get0_dmp1(rsa)) &&
                        Store(key->dmq1, RSA_get0_dmq1(rsa)) && Store(key->iqmp, RSA_get0_iqmp(rsa));
    return copied ? key.release() : nullptr;
}

shape::Dsa* DSA_new() {
    return Allocate<shape::Dsa>();
}

void DSA_free(shape::Dsa* key) {
    using shape::Dsa;
    Free(key, &Dsa::p, &Dsa::q, &Dsa::g, &Dsa::publicValue, &Dsa::privateValue);
}

int DSA_size(const shape::Dsa* key) {
    return With(key, 0, ::DSA_size);
}

shape::DsaSignature* DSA_SIG_new() {
    return Allocate<shape::DsaSignature>();
}

void DSA_SIG_free(shape::DsaSignature* signature) {
    Free(signature, &shape::DsaSignature::r, &shape::DsaSignature::s);
}

shape::DsaSignature* DSA_do_sign(const uint8_t* digest, int length, shape::Dsa* key) {
    const NativeDsa dsa = ToNative(key);
    const NativeSignature native(dsa ? ::DSA_do_sign(digest, length, dsa.get()) : nullptr);
    Owned<shape::DsaSignature, DSA_SIG_free> signature(DSA_SIG_new());
    if (!native || !signature) return nullptr;

    const BIGNUM* r = nullptr;
    const BIGNUM* s = nullptr;
    // The two numbers still belong to the native signature, so they are copied before it goes.
    DSA_SIG_get0(native.get(), &r, &s);
    return Store(signature->r, r) && Store(signature->s, s) ? signature.release() : nullptr;
}

int DSA_do_verify(const uint8_t* digest, int length, shape::DsaSignature* signature, shape::Dsa* key) {
    const NativeSignature native(::DSA_SIG_new());
    // A signature that can't be converted gives -1, which callers can tell from the 0 for one that
    // does not match.
    if (!SetCopies(DSA_SIG_set0, native, signature->r, signature->s)) return kError;
    return With(key, kError, [&](DSA* dsa) { return ::DSA_do_verify(digest, length, native.get(), dsa); });
}

int DSA_sign(int type, const uint8_t* digest, int length, uint8_t* signature, unsigned* size, shape::Dsa* key) {
    return With(key, 0, [=](DSA* dsa) { return ::DSA_sign(type, digest, length, signature, size, dsa); });
}

int DSA_verify(int type, const uint8_t* digest, int length, const uint8_t* signature, int size, shape::Dsa* key) {
    return With(key, kError, [=](DSA* dsa) { return ::DSA_verify(type, digest, length, signature, size, dsa); });
}

int EVP_PKEY_set1_DSA(EVP_PKEY* holder, shape::Dsa* key) {
    return With(key, 0, [=](DSA* dsa) { return ::EVP_PKEY_set1_DSA(holder, dsa); });
}

shape::Dsa* EVP_PKEY_get1_DSA(EVP_PKEY* holder) {
    const DSA* dsa = EVP_PKEY_get0_DSA(holder);
    Owned<shape::Dsa, DSA_free> key(DSA_new());
    // A missing private value is accepted and leaves a public key.
    const bool copied = dsa && key && Store(key->p, DSA_get0_p(dsa)) && Store(key->q, DSA_get0_q(dsa)) &&
                        Store(key->g, DSA_get0_g(dsa)) && Store(key->publicValue, DSA_get0_pub_key(dsa)) &&
                        Store(key->privateValue, DSA_get0_priv_key(dsa));
    return copied ? key.release() : nullptr;
}

shape::Dh* DH_new() {
    return Allocate<shape::Dh>();
}

void DH_free(shape::Dh* group) {
    using shape::Dh;
    Free(group, &Dh::p, &Dh::g, &Dh::publicValue, &Dh::privateValue);
}

int DH_size(const shape::Dh* group) {
    // A secret from DH_compute_key takes at most this many bytes.
    return BN_num_bytes(group->p);
}

int DH_generate_key(shape::Dh* group) {
    return With(group, 0, [=](DH* dh) {
        // The pair is made in the native copy, so both values must be stored in the group.
        // DH_compute_key builds its own copy from there.
        return ::DH_generate_key(dh) == 1 && Store(group->publicValue, DH_get0_pub_key(dh)) &&
               Store(group->privateValue, DH_get0_priv_key(dh));
    });
}

int DH_compute_key(uint8_t* secret, const BIGNUM* peerValue, shape::Dh* group) {
    // Needs the private value, so DH_generate_key comes first unless the caller has set one. The
    // returned length can be less than DH_size, because leading zero bytes of the secret are
    // dropped.
    return With(group, kError, [=](DH* dh) { return ::DH_compute_key(secret, peerValue, dh); });
}

}  // namespace kiv::adapter
