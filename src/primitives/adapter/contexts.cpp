// In 0.9.8 the caller supplies the memory of a cipher or HMAC context. We keep a pointer to the real one there.
#include "primitives/adapter/openssl.h"

namespace kiv::shape {

struct CipherContext {
    EVP_CIPHER_CTX* native;
};

struct HmacContext {
    HMAC_CTX* native;
    // The 0.9.8 calls return nothing, so a failure is remembered until HMAC_Final, which then gives no bytes.
    bool sound;
};

}  // namespace kiv::shape

namespace kiv::adapter {

void EVP_CIPHER_CTX_init(shape::CipherContext* context) {
    *context = {};
}

int EVP_CIPHER_CTX_cleanup(shape::CipherContext* context) {
    EVP_CIPHER_CTX_free(context->native);
    *context = {};
    return 1;
}

int EVP_CIPHER_CTX_key_length(const shape::CipherContext* context) {
    return context->native ? EVP_CIPHER_CTX_get_key_length(context->native) : 0;
}

int EVP_CIPHER_CTX_set_key_length(shape::CipherContext* context, int length) {
    return context->native ? ::EVP_CIPHER_CTX_set_key_length(context->native, length) : 0;
}

int EVP_CipherInit(shape::CipherContext* context, const EVP_CIPHER* cipher, const uint8_t* key, const uint8_t* vector,
                   int encrypt) {
    if (cipher) context->native = EVP_CIPHER_CTX_new();
    if (!context->native || ::EVP_CipherInit(context->native, cipher, key, vector, encrypt) != 1) return 0;
    // With padding, decryption would hold the last block back.
    return EVP_CIPHER_CTX_set_padding(context->native, 0);
}

int EVP_EncryptInit(shape::CipherContext* context, const EVP_CIPHER* cipher, const uint8_t* key,
                    const uint8_t* vector) {
    return EVP_CipherInit(context, cipher, key, vector, 1);
}

int EVP_DecryptInit(shape::CipherContext* context, const EVP_CIPHER* cipher, const uint8_t* key,
                    const uint8_t* vector) {
    return EVP_CipherInit(context, cipher, key, vector, 0);
}

// In 0.9.8 this runs in whichever direction the context was set up for.
int EVP_EncryptUpdate(shape::CipherContext* context, uint8_t* to, int* written, const uint8_t* from, int length) {
    return context->native ? EVP_CipherUpdate(context->native, to, written, from, length) : 0;
}

int EVP_Cipher(shape::CipherContext* context, uint8_t* to, const uint8_t* from, unsigned length) {
    return context->native && ::EVP_Cipher(context->native, to, from, length) > 0 ? 1 : 0;
}

void HMAC_CTX_init(shape::HmacContext* context) {
    *context = {};
}

void HMAC_CTX_cleanup(shape::HmacContext* context) {
    HMAC_CTX_free(context->native);
    *context = {};
}

void HMAC_Init(shape::HmacContext* context, const void* key, int length, const EVP_MD* digest) {
    if (key && digest) HMAC_CTX_init(context);
    HMAC_Init_ex(context, key, length, digest, nullptr);
}

void HMAC_Init_ex(shape::HmacContext* context, const void* key, int length, const EVP_MD* digest, ENGINE* engine) {
    if (!context->native) context->native = HMAC_CTX_new();
    context->sound = context->native && ::HMAC_Init_ex(context->native, key, length, digest, engine) == 1;
}

void HMAC_Update(shape::HmacContext* context, const uint8_t* data, size_t length) {
    context->sound = context->sound && ::HMAC_Update(context->native, data, length) == 1;
}

void HMAC_Final(shape::HmacContext* context, uint8_t* mac, unsigned* length) {
    context->sound = context->sound && ::HMAC_Final(context->native, mac, length) == 1;
    if (!context->sound && length) *length = 0;
}

}  // namespace kiv::adapter
