// The OpenSSL functions the program calls, passed on to OpenSSL loaded on first use
// (openssl_library.h). An OpenSSL function called anywhere in the program needs its line here: the
// program does not link OpenSSL, so a missing one fails the link. libcrypto's functions are looked
// up through libssl, which links it.
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "common/openssl_library.h"

namespace common {

// The one object behind every PASS_ON line, so the first call to any of these functions loads the
// library for all of them, and preparations registered through it run once for the whole program.
// A second OnDemandLibrary for the same soname would keep its own once-flag and its own list, and
// its preparations would not run when this one loads. A failure to load does not come back to the
// caller as an OpenSSL error: the process is ended inside function(), so a null or zero result
// from a function below is OpenSSL's own answer.
OnDemandLibrary &openssl_library() {
    // constinit makes the build fail if the constructor can no longer be evaluated at compile
    // time, so a member added to OnDemandLibrary needs a constant initialiser as well. Being a
    // local of this function, the object is also ready for a call made while other files' statics
    // are still being set up. The soname carries the ABI number, so the loader does not pick a
    // libssl of another ABI. The signatures below are checked against the headers at build time
    // only, which means those headers and this name have to belong to the same ABI and change
    // together.
    static constinit OnDemandLibrary OPENSSL_LIBRARY("libssl.so.3");
    // Handing out the reference loads nothing: loaded() stays false and when_loaded() only queues
    // its function until one of the functions below is called. Code that needs OpenSSL set up in
    // some way can therefore register that early without bringing the library in.
    return OPENSSL_LIBRARY;
}

}  // namespace common

// PASS_ON(int, RAND_bytes, (unsigned char *buf, int num), (buf, num)) defines RAND_bytes with an
// address slot of its own: the first call finds the slot empty, loads the library if needed, looks
// up "RAND_bytes" and fills the slot; later calls load the slot and jump. Both lists keep their
// parentheses so that their commas do not split the macro's arguments. The second must repeat the
// first's names in order: swapping two of one type, as in X509_NAME_cmp, still compiles. Where a
// header offers a macro, the line belongs to the function beneath it, as SSL_CTX_ctrl is for
// SSL_CTX_set_min_proto_version.
#define PASS_ON(result, name, parameters, arguments) \
    ON_DEMAND_FUNCTION(common::openssl_library(), result, name, parameters, arguments)

// Memory, errors and random bytes.
PASS_ON(void, OPENSSL_cleanse, (void *ptr, size_t len), (ptr, len))
PASS_ON(unsigned long, ERR_get_error, (void), ())
PASS_ON(void, ERR_clear_error, (void), ())
PASS_ON(void, ERR_error_string_n, (unsigned long e, char *buf, size_t len), (e, buf, len))
PASS_ON(int, RAND_bytes, (unsigned char *buf, int num), (buf, num))
PASS_ON(int, RAND_priv_bytes, (unsigned char *buf, int num), (buf, num))

// Digests, HMAC, base64 and the AES-GCM cipher.
PASS_ON(unsigned char *, SHA256, (const unsigned char *d, size_t n, unsigned char *md), (d, n, md))
PASS_ON(const EVP_MD *, EVP_sha256, (void), ())
PASS_ON(EVP_MD_CTX *, EVP_MD_CTX_new, (void), ())
PASS_ON(void, EVP_MD_CTX_free, (EVP_MD_CTX * ctx), (ctx))
PASS_ON(int, EVP_DigestInit_ex, (EVP_MD_CTX * ctx, const EVP_MD *type, ENGINE *impl), (ctx, type, impl))
PASS_ON(int, EVP_DigestUpdate, (EVP_MD_CTX * ctx, const void *d, size_t cnt), (ctx, d, cnt))
PASS_ON(int, EVP_DigestFinal_ex, (EVP_MD_CTX * ctx, unsigned char *md, unsigned int *s), (ctx, md, s))
PASS_ON(unsigned char *, HMAC,
        (const EVP_MD *evp_md, const void *key, int key_len, const unsigned char *data, size_t data_len,
         unsigned char *md, unsigned int *md_len),
        (evp_md, key, key_len, data, data_len, md, md_len))
PASS_ON(int, EVP_EncodeBlock, (unsigned char *t, const unsigned char *f, int n), (t, f, n))
PASS_ON(int, EVP_DecodeBlock, (unsigned char *t, const unsigned char *f, int n), (t, f, n))
PASS_ON(const EVP_CIPHER *, EVP_aes_256_gcm, (void), ())
PASS_ON(EVP_CIPHER_CTX *, EVP_CIPHER_CTX_new, (void), ())
PASS_ON(void, EVP_CIPHER_CTX_free, (EVP_CIPHER_CTX * c), (c))
PASS_ON(int, EVP_CIPHER_CTX_ctrl, (EVP_CIPHER_CTX * ctx, int type, int arg, void *ptr), (ctx, type, arg, ptr))
PASS_ON(int, EVP_EncryptInit_ex,
        (EVP_CIPHER_CTX * ctx, const EVP_CIPHER *cipher, ENGINE *impl, const unsigned char *key,
         const unsigned char *iv),
        (ctx, cipher, impl, key, iv))
PASS_ON(int, EVP_EncryptUpdate,
        (EVP_CIPHER_CTX * ctx, unsigned char *out, int *outl, const unsigned char *in, int inl),
        (ctx, out, outl, in, inl))
PASS_ON(int, EVP_EncryptFinal_ex, (EVP_CIPHER_CTX * ctx, unsigned char *out, int *outl), (ctx, out, outl))
PASS_ON(int, EVP_DecryptInit_ex,
        (EVP_CIPHER_CTX * ctx, const EVP_CIPHER *cipher, ENGINE *impl, const unsigned char *key,
         const unsigned char *iv),
        (ctx, cipher, impl, key, iv))
PASS_ON(int, EVP_DecryptUpdate,
        (EVP_CIPHER_CTX * ctx, unsigned char *out, int *outl, const unsigned char *in, int inl),
        (ctx, out, outl, in, inl))
PASS_ON(int, EVP_DecryptFinal_ex, (EVP_CIPHER_CTX * ctx, unsigned char *outm, int *outl), (ctx, outm, outl))

// Certificates.
PASS_ON(int, i2d_X509, (const X509 *a, unsigned char **out), (a, out))
PASS_ON(X509 *, X509_STORE_CTX_get0_cert, (const X509_STORE_CTX *ctx), (ctx))
PASS_ON(void, X509_STORE_CTX_set_error, (X509_STORE_CTX * ctx, int s), (ctx, s))
PASS_ON(STACK_OF(X509) *, X509_STORE_CTX_get0_untrusted, (const X509_STORE_CTX *ctx), (ctx))
PASS_ON(X509 *, d2i_X509, (X509 * *a, const unsigned char **in, long len), (a, in, len))
PASS_ON(BIO *, BIO_new_mem_buf, (const void *buf, int len), (buf, len))
PASS_ON(int, BIO_free, (BIO * a), (a))
PASS_ON(X509 *, PEM_read_bio_X509, (BIO * out, X509 **x, pem_password_cb *cb, void *u), (out, x, cb, u))
PASS_ON(void, X509_free, (X509 * a), (a))
PASS_ON(X509_NAME *, X509_get_subject_name, (const X509 *a), (a))
PASS_ON(X509_NAME *, X509_get_issuer_name, (const X509 *a), (a))
PASS_ON(int, X509_NAME_cmp, (const X509_NAME *a, const X509_NAME *b), (a, b))
PASS_ON(EVP_PKEY *, X509_get0_pubkey, (const X509 *x), (x))
PASS_ON(int, X509_verify, (X509 * a, EVP_PKEY *r), (a, r))
PASS_ON(EVP_PKEY *, d2i_PUBKEY, (EVP_PKEY * *a, const unsigned char **pp, long length), (a, pp, length))
PASS_ON(void, EVP_PKEY_free, (EVP_PKEY * pkey), (pkey))
PASS_ON(int, EVP_PKEY_eq, (const EVP_PKEY *a, const EVP_PKEY *b), (a, b))
PASS_ON(const ASN1_TIME *, X509_get0_notBefore, (const X509 *x), (x))
PASS_ON(const ASN1_TIME *, X509_get0_notAfter, (const X509 *x), (x))
PASS_ON(int, ASN1_TIME_compare, (const ASN1_TIME *a, const ASN1_TIME *b), (a, b))
PASS_ON(int, X509_cmp_timeframe, (const X509_VERIFY_PARAM *vpm, const ASN1_TIME *start, const ASN1_TIME *end),
        (vpm, start, end))
PASS_ON(int, X509_check_issued, (X509 * issuer, X509 *subject), (issuer, subject))
PASS_ON(int, X509_check_ca, (X509 * x), (x))
PASS_ON(X509_STORE *, X509_STORE_new, (void), ())
PASS_ON(void, X509_STORE_free, (X509_STORE * v), (v))
PASS_ON(int, X509_STORE_set_default_paths, (X509_STORE * ctx), (ctx))
PASS_ON(int, X509_STORE_add_cert, (X509_STORE * ctx, X509 *x), (ctx, x))
PASS_ON(X509_STORE_CTX *, X509_STORE_CTX_new, (void), ())
PASS_ON(void, X509_STORE_CTX_free, (X509_STORE_CTX * ctx), (ctx))
PASS_ON(int, X509_STORE_CTX_init,
        (X509_STORE_CTX * ctx, X509_STORE *trust_store, X509 *target, STACK_OF(X509) * untrusted),
        (ctx, trust_store, target, untrusted))
PASS_ON(int, X509_STORE_CTX_get1_issuer, (X509 * *issuer, X509_STORE_CTX *ctx, X509 *x), (issuer, ctx, x))
PASS_ON(int, X509_STORE_CTX_set_purpose, (X509_STORE_CTX * ctx, int purpose), (ctx, purpose))
PASS_ON(X509_VERIFY_PARAM *, X509_STORE_CTX_get0_param, (const X509_STORE_CTX *ctx), (ctx))
PASS_ON(int, X509_VERIFY_PARAM_set1_host, (X509_VERIFY_PARAM * param, const char *name, size_t namelen),
        (param, name, namelen))
PASS_ON(int, X509_VERIFY_PARAM_set1_ip_asc, (X509_VERIFY_PARAM * param, const char *ipasc), (param, ipasc))
PASS_ON(int, X509_VERIFY_PARAM_set_flags, (X509_VERIFY_PARAM * param, unsigned long flags), (param, flags))
PASS_ON(int, X509_verify_cert, (X509_STORE_CTX * ctx), (ctx))
PASS_ON(OPENSSL_STACK *, OPENSSL_sk_new_null, (void), ())
PASS_ON(int, OPENSSL_sk_push, (OPENSSL_STACK * st, const void *data), (st, data))
PASS_ON(int, OPENSSL_sk_num, (const OPENSSL_STACK *st), (st))
PASS_ON(void *, OPENSSL_sk_value, (const OPENSSL_STACK *st, int i), (st, i))
PASS_ON(void, OPENSSL_sk_free, (OPENSSL_STACK * st), (st))

// A BIO of the program's own over its socket.
PASS_ON(int, BIO_get_new_index, (void), ())
PASS_ON(BIO_METHOD *, BIO_meth_new, (int type, const char *name), (type, name))
PASS_ON(int, BIO_meth_set_write, (BIO_METHOD * biom, int (*write)(BIO *, const char *, int)), (biom, write))
PASS_ON(int, BIO_meth_set_read, (BIO_METHOD * biom, int (*read)(BIO *, char *, int)), (biom, read))
PASS_ON(int, BIO_meth_set_ctrl, (BIO_METHOD * biom, long (*ctrl)(BIO *, int, long, void *)), (biom, ctrl))
PASS_ON(BIO *, BIO_new, (const BIO_METHOD *type), (type))
PASS_ON(void *, BIO_get_data, (BIO * a), (a))
PASS_ON(void, BIO_set_data, (BIO * a, void *ptr), (a, ptr))
PASS_ON(void, BIO_set_init, (BIO * a, int init), (a, init))
PASS_ON(void, BIO_set_flags, (BIO * b, int flags), (b, flags))
PASS_ON(void, BIO_clear_flags, (BIO * b, int flags), (b, flags))

// TLS.
PASS_ON(const SSL_METHOD *, TLS_client_method, (void), ())
PASS_ON(SSL_CTX *, SSL_CTX_new, (const SSL_METHOD *meth), (meth))
PASS_ON(void, SSL_CTX_free, (SSL_CTX * ctx), (ctx))
PASS_ON(long, SSL_CTX_ctrl, (SSL_CTX * ctx, int cmd, long larg, void *parg), (ctx, cmd, larg, parg))
PASS_ON(void, SSL_CTX_set_verify, (SSL_CTX * ctx, int mode, SSL_verify_cb callback), (ctx, mode, callback))
PASS_ON(void, SSL_CTX_set_cert_verify_callback,
        (SSL_CTX * ctx, int (*cb)(X509_STORE_CTX *, void *), void *arg), (ctx, cb, arg))
PASS_ON(SSL *, SSL_new, (SSL_CTX * ctx), (ctx))
PASS_ON(void, SSL_free, (SSL * ssl), (ssl))
PASS_ON(long, SSL_ctrl, (SSL * ssl, int cmd, long larg, void *parg), (ssl, cmd, larg, parg))
PASS_ON(void, SSL_set_bio, (SSL * s, BIO *rbio, BIO *wbio), (s, rbio, wbio))
PASS_ON(int, SSL_connect, (SSL * ssl), (ssl))
PASS_ON(int, SSL_read_ex, (SSL * ssl, void *buf, size_t num, size_t *readbytes), (ssl, buf, num, readbytes))
PASS_ON(int, SSL_write_ex, (SSL * s, const void *buf, size_t num, size_t *written), (s, buf, num, written))
PASS_ON(int, SSL_has_pending, (const SSL *s), (s))
PASS_ON(int, SSL_get_error, (const SSL *s, int ret_code), (s, ret_code))
PASS_ON(const char *, SSL_get_version, (const SSL *s), (s))
