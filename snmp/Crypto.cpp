// OpenSSL libcrypto behind snmp/Crypto.h. Algorithms are fetched once; single DES lives in
// OpenSSL 3's legacy provider, which is loaded explicitly beside the default one.
#include "snmp/Crypto.h"

#include <cstring>
#include <iterator>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

namespace snmp::crypto {

namespace {

// Both arrays are indexed by the enum value, so the name lists below must stay in the enums'
// order; a fetch that fails leaves nullptr, which every user treats as failure.
struct TAlgorithms {
    EVP_MD* Md[6] = {};         // by THash
    EVP_CIPHER* Cipher[5] = {}; // by TCipher

    TAlgorithms() {
        // In OpenSSL 3, loading any provider explicitly stops the default one from loading
        // automatically, so it is loaded beside legacy.
        OSSL_PROVIDER_load(nullptr, "legacy");
        OSSL_PROVIDER_load(nullptr, "default");
        const char* digests[] = {"MD5", "SHA1", "SHA224", "SHA256", "SHA384", "SHA512"};
        for (size_t i = 0; i < std::size(Md); ++i) {
            Md[i] = EVP_MD_fetch(nullptr, digests[i], nullptr);
        }
        const char* ciphers[] = {"DES-CBC", "DES-EDE3-CBC", "AES-128-CFB", "AES-192-CFB",
                                 "AES-256-CFB"};
        for (size_t i = 0; i < std::size(Cipher); ++i) {
            Cipher[i] = EVP_CIPHER_fetch(nullptr, ciphers[i], nullptr);
        }
    }
};

// Lives as long as the process: the providers are never unloaded under a running client.
const TAlgorithms& Algorithms() {
    // Made on the first call, under the thread-safe initialisation of function statics, and never
    // deleted.
    static const TAlgorithms* algorithms = new TAlgorithms();
    return *algorithms;
}

const EVP_MD* Md(THash hash) {
    size_t index = size_t(hash);
    // An enum value outside the array gives nullptr rather than reading past it.
    return index < std::size(Algorithms().Md) ? Algorithms().Md[index] : nullptr;
}

const EVP_CIPHER* Cipher(TCipher cipher) {
    size_t index = size_t(cipher);
    return index < std::size(Algorithms().Cipher) ? Algorithms().Cipher[index] : nullptr;
}

bool IsCfb(TCipher cipher) {
    return cipher == TCipher::Aes128Cfb || cipher == TCipher::Aes192Cfb ||
           cipher == TCipher::Aes256Cfb;
}

EVP_MD_CTX* Ctx(void* p) {
    return static_cast<EVP_MD_CTX*>(p);
}

bool RunCipher(TCipher cipher, int encrypt, std::string_view key, std::string_view iv,
               std::string_view in, std::string& out) {
    const EVP_CIPHER* algorithm = Cipher(cipher);
    if (algorithm == nullptr || key.size() != CipherKeySize(cipher) ||
        iv.size() != CipherIvSize(cipher)) {
        return false;
    }
    // With padding off, DES and triple DES in CBC need whole 8-byte blocks, while CFB takes any
    // length: 20 bytes are refused for DesCbc and accepted for Aes128Cfb.
    if (!IsCfb(cipher) && in.size() % 8 != 0) {
        return false;
    }
    // One cipher context per thread, re-initialised on every call and freed when the thread ends.
    thread_local struct TCtx {
        EVP_CIPHER_CTX* C = EVP_CIPHER_CTX_new();
        ~TCtx() { EVP_CIPHER_CTX_free(C); }
    } ctx;
    if (ctx.C == nullptr ||
        EVP_CipherInit_ex2(ctx.C, algorithm, reinterpret_cast<const uint8_t*>(key.data()),
                           reinterpret_cast<const uint8_t*>(iv.data()), encrypt, nullptr) != 1) {
        return false;
    }
    // Without padding the output is exactly as long as the input: 24 bytes in give len + tail = 24
    // after the final resize.
    EVP_CIPHER_CTX_set_padding(ctx.C, 0);
    // 16 spare bytes give room to the final step before the exact resize.
    out.resize(in.size() + 16);
    int len = 0;
    int tail = 0;
    auto* dst = reinterpret_cast<uint8_t*>(out.data());
    if (EVP_CipherUpdate(ctx.C, dst, &len, reinterpret_cast<const uint8_t*>(in.data()),
                         int(in.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.C, dst + len, &tail) != 1) {
        out.clear();
        return false;
    }
    out.resize(size_t(len + tail));
    return true;
}

} // namespace

size_t DigestSize(THash hash) {
    switch (hash) {
    case THash::Md5:
        return 16;
    case THash::Sha1:
        return 20;
    case THash::Sha224:
        return 28;
    case THash::Sha256:
        return 32;
    case THash::Sha384:
        return 48;
    case THash::Sha512:
        return 64;
    }
    return 0;
}

size_t BlockSize(THash hash) {
    // 128-byte blocks for SHA-384 and SHA-512, 64 for the others; HMAC pads its key to this size.
    return hash == THash::Sha384 || hash == THash::Sha512 ? 128 : 64;
}

THasher::THasher(THash hash) : Kind(hash) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // A failed initialisation leaves Context null, so Update and Final then return false.
    if (ctx != nullptr && EVP_DigestInit_ex2(ctx, Md(hash), nullptr) != 1) {
        EVP_MD_CTX_free(ctx);
        ctx = nullptr;
    }
    Context = ctx;
}

THasher::~THasher() {
    EVP_MD_CTX_free(Ctx(Context));
}

bool THasher::Update(const void* data, size_t size) {
    return Context != nullptr && EVP_DigestUpdate(Ctx(Context), data, size) == 1;
}

bool THasher::Final(std::string& out) {
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    // After the digest the context is re-initialised with the same algorithm, so the hasher can be
    // used again; the digest is appended to out, not assigned.
    if (Context == nullptr || EVP_DigestFinal_ex(Ctx(Context), digest, &len) != 1 ||
        EVP_DigestInit_ex2(Ctx(Context), Md(Kind), nullptr) != 1) {
        return false;
    }
    out.append(reinterpret_cast<const char*>(digest), len);
    return true;
}

bool Hash(THash hash, std::string_view data, std::string& out) {
    THasher hasher(hash);
    return hasher.Update(data.data(), data.size()) && hasher.Final(out);
}

THmac::THmac() = default;

THmac::~THmac() {
    Release();
}

void THmac::Release() {
    EVP_MD_CTX_free(Ctx(Inner));
    EVP_MD_CTX_free(Ctx(Outer));
    EVP_MD_CTX_free(Ctx(Work));
    Inner = Outer = Work = nullptr;
}

bool THmac::Init(THash hash, std::string_view key) {
    Release();
    Kind = hash;
    const size_t blockSize = BlockSize(hash);
    uint8_t block[128] = {};
    std::string digested;
    // Keys longer than the block are hashed first and shorter ones are zero-padded by block: a
    // 100-byte key with SHA-256 becomes 32 bytes, then 64 with zeros.
    if (key.size() > blockSize) {
        if (!Hash(hash, key, digested)) {
            return false;
        }
        key = digested;
    }
    std::memcpy(block, key.data(), key.size());
    uint8_t pad[128];
    EVP_MD_CTX* inner = EVP_MD_CTX_new();
    EVP_MD_CTX* outer = EVP_MD_CTX_new();
    EVP_MD_CTX* work = EVP_MD_CTX_new();
    // The contexts are stored before the null check so that Release frees whichever ones were
    // made.
    Inner = inner;
    Outer = outer;
    Work = work;
    if (inner == nullptr || outer == nullptr || work == nullptr || Md(hash) == nullptr) {
        Release();
        return false;
    }
    // The key XOR 0x36 is absorbed into the inner context and the key XOR 0x5C into the outer one,
    // once per key.
    for (size_t i = 0; i < blockSize; ++i) {
        pad[i] = block[i] ^ 0x36;
    }
    bool ok = EVP_DigestInit_ex2(inner, Md(hash), nullptr) == 1 &&
              EVP_DigestUpdate(inner, pad, blockSize) == 1;
    for (size_t i = 0; i < blockSize; ++i) {
        pad[i] = block[i] ^ 0x5C;
    }
    ok = ok && EVP_DigestInit_ex2(outer, Md(hash), nullptr) == 1 &&
         EVP_DigestUpdate(outer, pad, blockSize) == 1;
    if (!ok) {
        Release();
    }
    return ok;
}

bool THmac::Compute(std::string_view data, uint8_t* out) {
    if (Inner == nullptr) {
        return false;
    }
    uint8_t innerDigest[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    // The prepared contexts are copied into Work, so Inner and Outer stay untouched and one key
    // serves any number of messages; out must hold DigestSize bytes.
    if (EVP_MD_CTX_copy_ex(Ctx(Work), Ctx(Inner)) != 1 ||
        EVP_DigestUpdate(Ctx(Work), data.data(), data.size()) != 1 ||
        EVP_DigestFinal_ex(Ctx(Work), innerDigest, &len) != 1 ||
        EVP_MD_CTX_copy_ex(Ctx(Work), Ctx(Outer)) != 1 ||
        EVP_DigestUpdate(Ctx(Work), innerDigest, len) != 1 ||
        EVP_DigestFinal_ex(Ctx(Work), out, &len) != 1) {
        return false;
    }
    return true;
}

bool Hmac(THash hash, std::string_view key, std::string_view data, std::string& out) {
    THmac hmac;
    uint8_t digest[EVP_MAX_MD_SIZE];
    if (!hmac.Init(hash, key) || !hmac.Compute(data, digest)) {
        return false;
    }
    // The full digest is appended, 32 bytes for SHA-256.
    out.append(reinterpret_cast<const char*>(digest), DigestSize(hash));
    return true;
}

size_t CipherKeySize(TCipher cipher) {
    switch (cipher) {
    case TCipher::DesCbc:
        return 8;
    case TCipher::TripleDesCbc:
        return 24;
    case TCipher::Aes128Cfb:
        return 16;
    case TCipher::Aes192Cfb:
        return 24;
    case TCipher::Aes256Cfb:
        return 32;
    }
    return 0;
}

size_t CipherIvSize(TCipher cipher) {
    // AES in CFB takes a 16-byte IV, the DES variants 8.
    return IsCfb(cipher) ? 16 : 8;
}

bool Encrypt(TCipher cipher, std::string_view key, std::string_view iv, std::string_view in,
             std::string& out) {
    return RunCipher(cipher, 1, key, iv, in, out);
}

bool Decrypt(TCipher cipher, std::string_view key, std::string_view iv, std::string_view in,
             std::string& out) {
    return RunCipher(cipher, 0, key, iv, in, out);
}

bool RandomBytes(void* out, size_t size) {
    // The size is passed to OpenSSL as an int.
    return RAND_bytes(static_cast<uint8_t*>(out), int(size)) == 1;
}

} // namespace snmp::crypto
