// USM key derivation and privacy transforms.
#include "snmp/Usm.h"

#include <cstring>

#include "snmp/SnmpClient.h"

namespace snmp {

// Turns a user's password into the keys of the user-based security model and protects scoped PDUs
// with them. A caller derives Ku with PasswordToKey, then localises it to one engine with
// LocalizeKey, or with LocalizePrivacyKey when a privacy key of a set length is needed. The
// localised key then goes to EncryptScopedPdu or DecryptScopedPdu. Both of these call KeyAndIv,
// which cuts the cipher key out of it and builds the IV from the 8-octet salt and, for AES, the
// engine boots and time, so both ends must use the same boots, time and salt. Small switches map
// the protocol enums to hashes, sizes and ciphers, each with a fallback for values outside the
// enum.
crypto::THash AuthHash(TAuthProtocol auth) {
    switch (auth) {
    case TAuthProtocol::Md5:
        return crypto::THash::Md5;
    case TAuthProtocol::Sha1:
        return crypto::THash::Sha1;
    case TAuthProtocol::Sha224:
        return crypto::THash::Sha224;
    case TAuthProtocol::Sha256:
        return crypto::THash::Sha256;
    case TAuthProtocol::Sha384:
        return crypto::THash::Sha384;
    case TAuthProtocol::Sha512:
        return crypto::THash::Sha512;
    }
    return crypto::THash::Md5;
}

size_t AuthParametersSizeOf(TAuthProtocol auth) {
    switch (auth) {
    case TAuthProtocol::Md5:
    case TAuthProtocol::Sha1:
        return AuthParametersSize;
    case TAuthProtocol::Sha224:
        return 16;
    case TAuthProtocol::Sha256:
        return 24;
    case TAuthProtocol::Sha384:
        return 32;
    case TAuthProtocol::Sha512:
        return MaxAuthParametersSize;
    }
    return AuthParametersSize;
}

bool PasswordToKey(crypto::THash hash, std::string_view password, std::string& ku) {
    // An empty password is refused because the loop below reads password[index] and wraps on its
    // size, which needs at least one octet.
    if (password.empty()) {
        return false;
    }
    crypto::THasher hasher(hash);
    // The password repeated to 1048576 octets, fed in large chunks.
    uint8_t chunk[4096];
    // index carries over from one chunk to the next, so the stream stays continuous: with "abc",
    // 4096 % 3 = 1, so the second chunk starts with "b".
    size_t index = 0;
    // 256 chunks of 4096 octets make exactly 1048576 octets; a failed Update ends the derivation
    // at once.
    for (size_t total = 0; total < 1048576; total += sizeof(chunk)) {
        for (uint8_t& b : chunk) {
            b = uint8_t(password[index]);
            index = index + 1 == password.size() ? 0 : index + 1;
        }
        if (!hasher.Update(chunk, sizeof(chunk))) {
            return false;
        }
    }
    ku.clear();
    return hasher.Final(ku);
}

bool LocalizeKey(crypto::THash hash, std::string_view ku, std::string_view engineId,
                 std::string& kul) {
    crypto::THasher hasher(hash);
    // The && chain stops at the first failing step. kul is emptied first so that it holds only
    // what Final writes. An empty engineId still hashes Ku twice.
    kul.clear();
    return hasher.Update(ku.data(), ku.size()) && hasher.Update(engineId.data(), engineId.size()) &&
           hasher.Update(ku.data(), ku.size()) && hasher.Final(kul);
}

namespace {

// The octets of localised key each protocol uses; KeyAndIv checks the same sizes. DES takes 8 key
// and 8 pre-IV octets, and triple-DES takes 24 key and 8 pre-IV octets.
size_t PrivacyKeySize(TPrivProtocol priv) {
    switch (priv) {
    case TPrivProtocol::Des:
    case TPrivProtocol::Aes128:
        return 16;
    case TPrivProtocol::Aes192:
    case TPrivProtocol::Aes192C:
        return 24;
    case TPrivProtocol::TripleDes:
    case TPrivProtocol::Aes256:
    case TPrivProtocol::Aes256C:
        return 32;
    }
    return 16;
}

} // namespace

bool LocalizePrivacyKey(crypto::THash hash, TPrivProtocol priv, std::string_view ku,
                        std::string_view engineId, std::string& key) {
    if (!LocalizeKey(hash, ku, engineId, key)) {
        return false;
    }
    const size_t size = PrivacyKeySize(priv);
    // Only plain AES-192 and AES-256 extend by hashing. For example, SHA-1 gives 20 octets; for
    // AES-256 one round appends H(key), giving 40, and resize then cuts that to 32.
    const bool blumenthal = priv == TPrivProtocol::Aes192 || priv == TPrivProtocol::Aes256;
    while (key.size() < size) {
        std::string next;
        if (blumenthal) {
            if (!crypto::Hash(hash, key, next)) {
                return false;
            }
        } else {
            std::string nextKu;
            // The key so far serves as a password for the megabyte derivation and is localised to
            // the same engine; with MD5 (16 octets), one round brings triple-DES to 32.
            if (!PasswordToKey(hash, key, nextKu) || !LocalizeKey(hash, nextKu, engineId, next)) {
                return false;
            }
        }
        key += next;
    }
    // This also cuts a digest that was already long enough: SHA-512's 64 octets become 16 for
    // AES-128.
    key.resize(size);
    return true;
}

namespace {

// The most significant octet comes first: 0x01020304 becomes 01 02 03 04.
void PutBigEndian32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// The C variants share their cipher with the plain AES of the same size and differ only in how
// LocalizePrivacyKey extends the key.
crypto::TCipher CipherOf(TPrivProtocol priv) {
    switch (priv) {
    case TPrivProtocol::Des:
        return crypto::TCipher::DesCbc;
    case TPrivProtocol::TripleDes:
        return crypto::TCipher::TripleDesCbc;
    case TPrivProtocol::Aes128:
        return crypto::TCipher::Aes128Cfb;
    case TPrivProtocol::Aes192:
    case TPrivProtocol::Aes192C:
        return crypto::TCipher::Aes192Cfb;
    case TPrivProtocol::Aes256:
    case TPrivProtocol::Aes256C:
        return crypto::TCipher::Aes256Cfb;
    }
    return crypto::TCipher::Aes128Cfb;
}

bool IsAes(TPrivProtocol priv) {
    return priv != TPrivProtocol::Des && priv != TPrivProtocol::TripleDes;
}

// Cipher key and IV from the localised key and the salt (RFC 3414 8.1.1.1, RFC 3826 3.1.2.1,
// the same scheme with a 24-octet key for triple-DES, and the AES one with longer keys).
bool KeyAndIv(TPrivProtocol priv, std::string_view key, int32_t boots, int32_t time,
              std::string_view salt, std::string_view& cipherKey, std::string& iv) {
    // Both paths read 8 salt octets, so received privParameters of any other length are refused
    // here.
    if (salt.size() != PrivParametersSize) {
        return false;
    }
    if (IsAes(priv)) {
        const size_t keySize = crypto::CipherKeySize(CipherOf(priv));
        if (key.size() < keySize) {
            return false;
        }
        // cipherKey views the caller's key and is valid only while that key lives. The IV is
        // boots, time and salt, each big-endian: 4 + 4 + 8 = 16 octets.
        cipherKey = key.substr(0, keySize);
        iv.resize(16);
        auto* p = reinterpret_cast<uint8_t*>(iv.data());
        PutBigEndian32(p, uint32_t(boots));
        PutBigEndian32(p + 4, uint32_t(time));
        std::memcpy(p + 8, salt.data(), 8);
        return true;
    }
    // Octets 0..7 (DES) or 0..23 (triple-DES) form the key, and the next 8 form the pre-IV.
    size_t keySize = priv == TPrivProtocol::Des ? 8 : 24;
    if (key.size() < keySize + 8) {
        return false;
    }
    cipherKey = key.substr(0, keySize);
    std::string_view preIv = key.substr(keySize, 8);
    iv.resize(8);
    for (size_t i = 0; i < 8; ++i) {
        iv[i] = char(preIv[i] ^ salt[i]);
    }
    return true;
}

} // namespace

bool EncryptScopedPdu(TPrivProtocol priv, std::string_view key, int32_t boots, int32_t time,
                      uint64_t salt, std::string_view plain, std::string& cipher,
                      std::string& privParameters) {
    // AES sends the whole 64-bit salt; DES and triple-DES send the boots and then the low half.
    // For example, salt 0x0000000500000009 with boots 3 gives 00 00 00 05 00 00 00 09 for AES and
    // 00 00 00 03 00 00 00 09 for DES.
    uint8_t saltBytes[8];
    if (IsAes(priv)) {
        PutBigEndian32(saltBytes, uint32_t(salt >> 32));
    } else {
        PutBigEndian32(saltBytes, uint32_t(boots));
    }
    PutBigEndian32(saltBytes + 4, uint32_t(salt));
    // These same octets feed the IV and go on the wire.
    privParameters.assign(reinterpret_cast<const char*>(saltBytes), 8);
    std::string_view cipherKey;
    std::string iv;
    if (!KeyAndIv(priv, key, boots, time, privParameters, cipherKey, iv)) {
        return false;
    }
    if (IsAes(priv)) {
        return crypto::Encrypt(CipherOf(priv), cipherKey, iv, plain, cipher);
    }
    // CBC needs whole blocks; the padding octets are ignored by the receiver's BER decoder.
    std::string padded(plain);
    // The length is rounded up to a multiple of 8 with zero octets: 13 octets become 16, 16 stay
    // 16, and empty stays empty.
    padded.resize((plain.size() + 7) / 8 * 8, '\0');
    return crypto::Encrypt(CipherOf(priv), cipherKey, iv, padded, cipher);
}

bool DecryptScopedPdu(TPrivProtocol priv, std::string_view key, int32_t boots, int32_t time,
                      std::string_view privParameters, std::string_view cipher,
                      std::string& plain) {
    std::string_view cipherKey;
    std::string iv;
    if (!KeyAndIv(priv, key, boots, time, privParameters, cipherKey, iv)) {
        return false;
    }
    // CFB decrypts any length; CBC needs whole 8-octet blocks, so a ragged cipher text is refused
    // before decrypting.
    if (!IsAes(priv) && cipher.size() % 8 != 0) {
        return false;
    }
    return crypto::Decrypt(CipherOf(priv), cipherKey, iv, cipher, plain);
}

} // namespace snmp
