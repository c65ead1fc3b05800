// OpenSSL's headers, and the functions that hide their namesakes because 0.9.8 had them in another form.
#pragma once

// Most of the 0.9.8 interface is still there, but deprecated.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <openssl/aes.h>
#include <openssl/asn1t.h>
#include <openssl/blowfish.h>
#include <openssl/bn.h>
#include <openssl/cast.h>
#include <openssl/des.h>
#include <openssl/dh.h>
#include <openssl/dsa.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/md4.h>
#include <openssl/md5.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/rc2.h>
#include <openssl/rc4.h>
#include <openssl/rc5.h>
#include <openssl/rsa.h>

#include "primitives/crypto_shapes.h"

// These live on only as macros, and a slot needs an address.
#undef CRYPTO_cleanup_all_ex_data
#undef ERR_free_strings
#undef EVP_CIPHER_CTX_cleanup
#undef EVP_CIPHER_CTX_init
#undef EVP_CIPHER_CTX_key_length
#undef EVP_MD_CTX_create
#undef EVP_MD_CTX_destroy
#undef EVP_cleanup
#undef OBJ_cleanup
#undef OPENSSL_add_all_algorithms_conf
#undef PKCS12_certbag2x509
#undef sk_num
#undef sk_pop_free
#undef sk_value

namespace kiv::adapter {

// Key objects with their numbers in the open: key_objects.cpp.
shape::Rsa* RSA_new();
// Under OpenSSL's convention this gives up one reference, so a key from EVP_PKEY_get1_RSA has to
// be freed here just like one from RSA_new.
void RSA_free(shape::Rsa* key);
// The modulus length in bytes, 256 for a 2048-bit key, which is also the length of a signature.
int RSA_size(const shape::Rsa* key);
const RSA_METHOD* RSA_get_method(const shape::Rsa* key);
// Returns the number of bytes written, or -1 on failure. With PKCS #1 v1.5 padding the plaintext
// is at least 11 bytes shorter than the modulus.
int RSA_private_decrypt(int length, const uint8_t* from, uint8_t* to, shape::Rsa* key, int padding);
int RSA_private_encrypt(int length, const uint8_t* from, uint8_t* to, shape::Rsa* key, int padding);
int RSA_public_decrypt(int length, const uint8_t* from, uint8_t* to, shape::Rsa* key, int padding);
int RSA_public_encrypt(int length, const uint8_t* from, uint8_t* to, shape::Rsa* key, int padding);
// The type is the digest's NID. It goes into the signed data with that padding, so RSA_verify must
// be given the same one.
int RSA_sign(int type, const uint8_t* digest, unsigned length, uint8_t* signature, unsigned* size, shape::Rsa* key);
int RSA_verify(int type, const uint8_t* digest, unsigned length, uint8_t* signature, unsigned size, shape::Rsa* key);
// The holder is the library's own object while the key has the layout of shape::Rsa. By the set1
// convention the caller keeps its key and still has to free it.
int EVP_PKEY_set1_RSA(EVP_PKEY* holder, shape::Rsa* key);
shape::Rsa* EVP_PKEY_get1_RSA(EVP_PKEY* holder);

shape::Dsa* DSA_new();
void DSA_free(shape::Dsa* key);
// An upper bound for the DER form that DSA_sign writes, not the raw size: two 20-byte numbers can
// take 48 bytes once tags, lengths and sign bytes are added.
int DSA_size(const shape::Dsa* key);
shape::DsaSignature* DSA_SIG_new();
void DSA_SIG_free(shape::DsaSignature* signature);
// Gives the two numbers of the signature unencoded. The caller owns the result and frees it with
// DSA_SIG_free.
shape::DsaSignature* DSA_do_sign(const uint8_t* digest, int length, shape::Dsa* key);
int DSA_do_verify(const uint8_t* digest, int length, shape::DsaSignature* signature, shape::Dsa* key);
int DSA_sign(int type, const uint8_t* digest, int length, uint8_t* signature, unsigned* size, shape::Dsa* key);
// The result is 1 for a match, 0 for a mismatch and -1 for an error, so compare it with 1 instead
// of testing for nonzero.
int DSA_verify(int type, const uint8_t* digest, int length, const uint8_t* signature, int size, shape::Dsa* key);
int EVP_PKEY_set1_DSA(EVP_PKEY* holder, shape::Dsa* key);
shape::Dsa* EVP_PKEY_get1_DSA(EVP_PKEY* holder);

shape::Dh* DH_new();
void DH_free(shape::Dh* group);
int DH_size(const shape::Dh* group);
// The prime and the generator have to be in the group first.
int DH_generate_key(shape::Dh* group);
// Leading zeros of the secret are dropped, so the returned length can be less than DH_size, which
// is the room the destination needs.
int DH_compute_key(uint8_t* secret, const BIGNUM* peerValue, shape::Dh* group);

// Contexts in the caller's memory: contexts.cpp.
void EVP_CIPHER_CTX_init(shape::CipherContext* context);
int EVP_CIPHER_CTX_cleanup(shape::CipherContext* context);
int EVP_CIPHER_CTX_key_length(const shape::CipherContext* context);
// Call this after the cipher is set and before the key is, because the key schedule depends on the
// length.
int EVP_CIPHER_CTX_set_key_length(shape::CipherContext* context, int length);
int EVP_CipherInit(shape::CipherContext* context, const EVP_CIPHER* cipher, const uint8_t* key, const uint8_t* vector,
                   int encrypt);
int EVP_EncryptInit(shape::CipherContext* context, const EVP_CIPHER* cipher, const uint8_t* key, const uint8_t* vector);
int EVP_DecryptInit(shape::CipherContext* context, const EVP_CIPHER* cipher, const uint8_t* key, const uint8_t* vector);
int EVP_EncryptUpdate(shape::CipherContext* context, uint8_t* to, int* written, const uint8_t* from, int length);
// Runs the blocks straight through the cipher without buffering or padding, so a block cipher
// needs whole blocks here.
int EVP_Cipher(shape::CipherContext* context, uint8_t* to, const uint8_t* from, unsigned length);

void HMAC_CTX_init(shape::HmacContext* context);
void HMAC_CTX_cleanup(shape::HmacContext* context);
// Returns nothing, so a caller can't learn of a failure from this call.
void HMAC_Init(shape::HmacContext* context, const void* key, int length, const EVP_MD* digest);
void HMAC_Init_ex(shape::HmacContext* context, const void* key, int length, const EVP_MD* digest, ENGINE* engine);
void HMAC_Update(shape::HmacContext* context, const uint8_t* data, size_t length);
void HMAC_Final(shape::HmacContext* context, uint8_t* mac, unsigned* length);

}  // namespace kiv::adapter
