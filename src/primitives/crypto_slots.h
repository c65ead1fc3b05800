// The one list of libcrypto entry points: the table, its two fillings and the tests' stand-in are all made from it.
#pragma once

// SLOT(name, signature), with the types of crypto_shapes.h. A slot that we never call has no signature here, but a
// library file must export it all the same.
// clang-format off
#define KIV_CRYPTO_SLOTS(SLOT) \
    SLOT(AES_cbc_encrypt, Uncalled) \
    SLOT(AES_ecb_encrypt, Uncalled) \
    SLOT(AES_set_decrypt_key, Uncalled) \
    SLOT(AES_set_encrypt_key, Uncalled) \
    SLOT(ASN1_STRING_free, Uncalled) \
    SLOT(BF_cbc_encrypt, void(const uint8_t*, uint8_t*, long, const BlowfishSchedule*, uint8_t*, int)) \
    SLOT(BF_ecb_encrypt, Uncalled) \
    SLOT(BF_set_key, void(BlowfishSchedule*, int, const uint8_t*)) \
    SLOT(BIO_ctrl, Uncalled) \
    SLOT(BIO_f_base64, Uncalled) \
    SLOT(BIO_free, int(Bio*)) \
    SLOT(BIO_free_all, Uncalled) \
    SLOT(BIO_new, Uncalled) \
    SLOT(BIO_new_mem_buf, Bio*(const void*, int)) \
    SLOT(BIO_push, Uncalled) \
    SLOT(BIO_read, Uncalled) \
    SLOT(BIO_s_mem, Uncalled) \
    SLOT(BIO_set_flags, Uncalled) \
    SLOT(BIO_write, Uncalled) \
    SLOT(BN_CTX_free, void(NumberContext*)) \
    SLOT(BN_CTX_new, NumberContext*()) \
    SLOT(BN_add_word, Uncalled) \
    SLOT(BN_bin2bn, Number*(const uint8_t*, int, Number*)) \
    SLOT(BN_bn2bin, int(const Number*, uint8_t*)) \
    SLOT(BN_clear_free, void(Number*)) \
    SLOT(BN_cmp, int(const Number*, const Number*)) \
    SLOT(BN_div, Uncalled) \
    SLOT(BN_free, Uncalled) \
    SLOT(BN_hex2bn, int(Number**, const char*)) \
    SLOT(BN_is_bit_set, int(const Number*, int)) \
    SLOT(BN_lshift, Uncalled) \
    SLOT(BN_new, Number*()) \
    SLOT(BN_num_bits, int(const Number*)) \
    SLOT(BN_rand, Uncalled) \
    SLOT(BN_set_word, Uncalled) \
    SLOT(BN_sub, Uncalled) \
    SLOT(BN_value_one, Uncalled) \
    SLOT(CAST_cbc_encrypt, void(const uint8_t*, uint8_t*, long, const CastSchedule*, uint8_t*, int)) \
    SLOT(CAST_decrypt, Uncalled) \
    SLOT(CAST_encrypt, Uncalled) \
    SLOT(CAST_set_key, void(CastSchedule*, int, const uint8_t*)) \
    SLOT(DES_crypt, Uncalled) \
    SLOT(DES_ecb_encrypt, void(DesBlock*, DesBlock*, DesSchedule*, int)) \
    SLOT(DES_ede3_cbc_encrypt, \
         void(const uint8_t*, uint8_t*, long, DesSchedule*, DesSchedule*, DesSchedule*, DesBlock*, int)) \
    SLOT(DES_ncbc_encrypt, void(const uint8_t*, uint8_t*, long, DesSchedule*, DesBlock*, int)) \
    SLOT(DES_set_key, Uncalled) \
    SLOT(DES_set_key_unchecked, void(DesBlock*, DesSchedule*)) \
    SLOT(DES_set_odd_parity, Uncalled) \
    SLOT(DH_compute_key, int(uint8_t*, const Number*, Dh*)) \
    SLOT(DH_free, void(Dh*)) \
    SLOT(DH_generate_key, int(Dh*)) \
    SLOT(DH_new, Dh*()) \
    SLOT(DH_size, int(const Dh*)) \
    SLOT(DSA_SIG_free, void(DsaSignature*)) \
    SLOT(DSA_SIG_new, DsaSignature*()) \
    SLOT(DSA_do_sign, DsaSignature*(const uint8_t*, int, Dsa*)) \
    SLOT(DSA_do_verify, int(const uint8_t*, int, DsaSignature*, Dsa*)) \
    SLOT(DSA_free, void(Dsa*)) \
    SLOT(DSA_new, Dsa*()) \
    SLOT(DSA_sign, Uncalled) \
    SLOT(DSA_size, Uncalled) \
    SLOT(DSA_verify, Uncalled) \
    SLOT(ERR_error_string, Uncalled) \
    SLOT(EVP_DigestFinal, int(DigestContext*, uint8_t*, unsigned*)) \
    SLOT(EVP_DigestInit, int(DigestContext*, const Digest*)) \
    SLOT(EVP_DigestInit_ex, Uncalled) \
    SLOT(EVP_DigestUpdate, int(DigestContext*, const void*, size_t)) \
    SLOT(EVP_MD_CTX_create, DigestContext*()) \
    SLOT(EVP_MD_CTX_destroy, void(DigestContext*)) \
    SLOT(EVP_PKEY_free, void(Key*)) \
    SLOT(EVP_add_digest, Uncalled) \
    SLOT(EVP_md5, const Digest*()) \
    SLOT(EVP_sha1, const Digest*()) \
    SLOT(FIPS_mode, int()) \
    SLOT(FIPS_mode_set, int(int)) \
    SLOT(HMAC_CTX_cleanup, void(HmacContext*)) \
    SLOT(HMAC_CTX_init, Uncalled) \
    SLOT(HMAC_Final, void(HmacContext*, uint8_t*, unsigned*)) \
    SLOT(HMAC_Init, void(HmacContext*, const void*, int, const Digest*)) \
    SLOT(HMAC_Init_ex, Uncalled) \
    SLOT(HMAC_Update, void(HmacContext*, const uint8_t*, size_t)) \
    SLOT(MD4_Final, int(uint8_t*, Md4Context*)) \
    SLOT(MD4_Init, int(Md4Context*)) \
    SLOT(MD4_Update, int(Md4Context*, const void*, size_t)) \
    SLOT(MD5_Final, Uncalled) \
    SLOT(MD5_Init, Uncalled) \
    SLOT(MD5_Update, Uncalled) \
    SLOT(OBJ_create, Uncalled) \
    SLOT(OBJ_nid2obj, Uncalled) \
    SLOT(OBJ_txt2nid, Uncalled) \
    SLOT(OPENSSL_add_all_algorithms_conf, Uncalled) \
    SLOT(PEM_ASN1_read_bio, Uncalled) \
    SLOT(PKCS7_add_signature, Uncalled) \
    SLOT(PKCS7_add_signed_attribute, Uncalled) \
    SLOT(PKCS7_content_new, Uncalled) \
    SLOT(PKCS7_dataFinal, Uncalled) \
    SLOT(PKCS7_dataInit, Uncalled) \
    SLOT(PKCS7_new, Uncalled) \
    SLOT(PKCS7_set_type, Uncalled) \
    SLOT(RAND_get_rand_method, Uncalled) \
    SLOT(RAND_set_rand_method, int(const RandomMethod*)) \
    SLOT(RC2_decrypt, Uncalled) \
    SLOT(RC2_encrypt, Uncalled) \
    SLOT(RC2_set_key, Uncalled) \
    SLOT(RC4_set_key, Uncalled) \
    SLOT(RC5_32_decrypt, Uncalled) \
    SLOT(RC5_32_encrypt, Uncalled) \
    SLOT(RC5_32_set_key, Uncalled) \
    SLOT(RSA_free, void(Rsa*)) \
    SLOT(RSA_get_method, Uncalled) \
    SLOT(RSA_new, Rsa*()) \
    SLOT(RSA_private_decrypt, Uncalled) \
    SLOT(RSA_private_encrypt, Uncalled) \
    SLOT(RSA_public_decrypt, Uncalled) \
    SLOT(RSA_public_encrypt, Uncalled) \
    SLOT(RSA_sign, Uncalled) \
    SLOT(RSA_size, int(const Rsa*)) \
    SLOT(RSA_verify, Uncalled) \
    SLOT(X509_free, Uncalled) \
    SLOT(X509_get_pubkey, Uncalled) \
    SLOT(X509_new, Uncalled) \
    SLOT(RC4, Uncalled) \
    SLOT(EVP_PKEY_new, Key*()) \
    SLOT(i2d_PKCS7_SIGNER_INFO, Uncalled) \
    SLOT(OBJ_txt2obj, Uncalled) \
    SLOT(PEM_read_bio_PrivateKey, Key*(Bio*, Key**, PassphraseCallback*, void*)) \
    SLOT(i2d_PKCS7, Uncalled) \
    SLOT(PKCS7_add_attribute, Uncalled) \
    SLOT(d2i_PKCS7_bio, Uncalled) \
    SLOT(PKCS7_add_certificate, Uncalled) \
    SLOT(sk_value, Uncalled) \
    SLOT(sk_num, Uncalled) \
    SLOT(ASN1_STRING_new, Uncalled) \
    SLOT(ASN1_STRING_set, Uncalled) \
    SLOT(CRYPTO_malloc, Uncalled) \
    SLOT(CRYPTO_free, Uncalled) \
    SLOT(i2d_ASN1_bytes, Uncalled) \
    SLOT(PEM_read_bio_X509, Uncalled) \
    SLOT(ASN1_ANY_it, Uncalled) \
    SLOT(ASN1_OCTET_STRING_it, Uncalled) \
    SLOT(ASN1_OBJECT_it, Uncalled) \
    SLOT(ASN1_item_i2d, Uncalled) \
    SLOT(ASN1_item_d2i, Uncalled) \
    SLOT(ASN1_item_new, Uncalled) \
    SLOT(ASN1_item_free, Uncalled) \
    SLOT(RAND_add, void(const void*, int, double)) \
    SLOT(RAND_pseudo_bytes, Uncalled) \
    SLOT(RAND_bytes, int(uint8_t*, int)) \
    SLOT(ERR_get_error, Uncalled) \
    SLOT(CRYPTO_cleanup_all_ex_data, void()) \
    SLOT(EVP_enc_null, Uncalled) \
    SLOT(EVP_des_cbc, Uncalled) \
    SLOT(EVP_des_ede3_cbc, Uncalled) \
    SLOT(EVP_bf_cbc, Uncalled) \
    SLOT(EVP_cast5_cbc, Uncalled) \
    SLOT(EVP_rc4, Uncalled) \
    SLOT(EVP_Cipher, Uncalled) \
    SLOT(EVP_CIPHER_CTX_init, Uncalled) \
    SLOT(EVP_CipherInit, Uncalled) \
    SLOT(EVP_CIPHER_CTX_key_length, Uncalled) \
    SLOT(EVP_CIPHER_CTX_set_key_length, Uncalled) \
    SLOT(EVP_aes_128_cbc, const Cipher*()) \
    SLOT(EVP_aes_192_cbc, const Cipher*()) \
    SLOT(EVP_aes_256_cbc, const Cipher*()) \
    SLOT(EVP_CIPHER_CTX_cleanup, int(CipherContext*)) \
    SLOT(PKCS12_unpack_authsafes, Uncalled) \
    SLOT(OBJ_obj2nid, Uncalled) \
    SLOT(sk_pop_free, Uncalled) \
    SLOT(d2i_PKCS12_bio, Uncalled) \
    SLOT(PKCS12_free, Uncalled) \
    SLOT(EVP_PKEY_set1_RSA, int(Key*, Rsa*)) \
    SLOT(EVP_PKEY_set1_DSA, Uncalled) \
    SLOT(EVP_PKEY_get1_RSA, Rsa*(Key*)) \
    SLOT(EVP_PKEY_get1_DSA, Dsa*(Key*)) \
    SLOT(OBJ_cleanup, Uncalled) \
    SLOT(EVP_cleanup, Uncalled) \
    SLOT(ERR_clear_error, Uncalled) \
    SLOT(ERR_free_strings, Uncalled) \
    SLOT(ERR_remove_state, void(unsigned long)) \
    SLOT(PKCS12_certbag2x509, Uncalled) \
    SLOT(EVP_PKCS82PKEY, Uncalled) \
    SLOT(PKCS12_decrypt_skey, Uncalled) \
    SLOT(PKCS8_PRIV_KEY_INFO_free, Uncalled) \
    SLOT(BIO_new_file, Uncalled) \
    SLOT(PKCS12_get_attr_gen, Uncalled) \
    SLOT(PKCS12_unpack_p7data, Uncalled) \
    SLOT(PKCS12_unpack_p7encdata, Uncalled) \
    SLOT(PKCS7_free, Uncalled) \
    SLOT(PKCS12_SAFEBAG_free, Uncalled) \
    SLOT(BN_mod_exp, int(Number*, const Number*, const Number*, const Number*, NumberContext*)) \
    SLOT(EVP_SignFinal, int(DigestContext*, uint8_t*, unsigned*, Key*)) \
    SLOT(EVP_EncryptInit, int(CipherContext*, const Cipher*, const uint8_t*, const uint8_t*)) \
    SLOT(EVP_EncryptUpdate, int(CipherContext*, uint8_t*, int*, const uint8_t*, int)) \
    SLOT(EVP_DecryptInit, int(CipherContext*, const Cipher*, const uint8_t*, const uint8_t*)) \
    SLOT(EVP_aes_128_ecb, const Cipher*()) \
    SLOT(EVP_aes_192_ecb, const Cipher*()) \
    SLOT(EVP_aes_256_ecb, const Cipher*())
// clang-format on
