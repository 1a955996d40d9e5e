// The cryptography the user-based security model needs, behind a narrow interface:
// MD5, SHA-1 and SHA-2 hashes, HMAC with prepared keys, DES-CBC, triple-DES EDE CBC, AES-CFB with
// 128-, 192- and 256-bit keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace snmp::crypto {

enum class THash { Md5, Sha1, Sha224, Sha256, Sha384, Sha512 };
enum class TCipher { DesCbc, TripleDesCbc, Aes128Cfb, Aes192Cfb, Aes256Cfb };

constexpr size_t MaxDigestSize = 64;
size_t DigestSize(THash hash);
// The hash's input block: 64 octets, 128 for SHA-384 and SHA-512 (the HMAC pads).
size_t BlockSize(THash hash);

// An incremental hash.
class THasher {
public:
    explicit THasher(THash hash);
    ~THasher();
    THasher(const THasher&) = delete;
    THasher& operator=(const THasher&) = delete;
    bool Ok() const { return Context != nullptr; }
    bool Update(const void* data, size_t size);
    // Appends the digest to out and starts a new hash.
    bool Final(std::string& out);

private:
    THash Kind;
    void* Context = nullptr;
};

bool Hash(THash hash, std::string_view data, std::string& out);

// HMAC whose key is digested once: each message then costs two hash finals (RFC 2104).
class THmac {
public:
    THmac();
    ~THmac();
    THmac(const THmac&) = delete;
    THmac& operator=(const THmac&) = delete;
    bool Init(THash hash, std::string_view key);
    bool Ready() const { return Inner != nullptr; }
    // The full digest into out (DigestSize bytes, at most MaxDigestSize).
    bool Compute(std::string_view data, uint8_t* out);

private:
    void Release();
    THash Kind = THash::Md5;
    void* Inner = nullptr;
    void* Outer = nullptr;
    void* Work = nullptr;
};

bool Hmac(THash hash, std::string_view key, std::string_view data, std::string& out);

size_t CipherKeySize(TCipher cipher);
size_t CipherIvSize(TCipher cipher);
// CBC ciphers take whole blocks only (the caller pads); CFB takes any length. False on failure
// (wrong key or IV size, partial block, library failure).
bool Encrypt(TCipher cipher, std::string_view key, std::string_view iv, std::string_view in,
             std::string& out);
bool Decrypt(TCipher cipher, std::string_view key, std::string_view iv, std::string_view in,
             std::string& out);

// Unpredictable bytes for salts and initial counters.
bool RandomBytes(void* out, size_t size);

} // namespace snmp::crypto
