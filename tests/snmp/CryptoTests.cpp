// The USM's cryptography pinned by published test vectors; each case names its source.
#include <gtest/gtest.h>

#include <map>

#include "snmp/Crypto.h"
#include "snmp/SnmpClient.h"
#include "snmp/Usm.h"

using namespace snmp;
using namespace snmp::crypto;

namespace {

std::string Hex(std::string_view text) {
    std::string bytes;
    std::string digits;
    for (char c : text) {
        if (std::isxdigit(uint8_t(c))) {
            digits.push_back(c);
        }
    }
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        bytes.push_back(char(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

const std::string EngineId2 = Hex("00 00 00 00 00 00 00 00 00 00 00 02");

} // namespace

// RFC 3414 appendix A.3.1 and A.3.2: password "maplesyrup", engine id 00..02.
TEST(UsmKeys, Rfc3414MapleSyrupVectors) {
    struct {
        THash Hash;
        const char* Ku;
        const char* Kul;
    } cases[] = {
        {THash::Md5, "9f af 32 83 88 4e 92 83 4e bc 98 47 d8 ed d9 63",
         "52 6f 5e ed 9f cc e2 6f 89 64 c2 93 07 87 d8 2b"},
        {THash::Sha1, "9f b5 cc 03 81 49 7b 37 93 52 89 39 ff 78 8d 5d 79 14 52 11",
         "66 95 fe bc 92 88 e3 62 82 23 5f c7 15 1f 12 84 97 b3 8f 3f"},
    };
    for (const auto& c : cases) {
        std::string ku;
        std::string kul;
        ASSERT_TRUE(PasswordToKey(c.Hash, "maplesyrup", ku));
        EXPECT_EQ(ku, Hex(c.Ku));
        ASSERT_TRUE(LocalizeKey(c.Hash, ku, EngineId2, kul));
        EXPECT_EQ(kul, Hex(c.Kul));
    }
    std::string ku;
    EXPECT_FALSE(PasswordToKey(THash::Md5, "", ku));
}

// The same algorithm with the SHA-2 hashes (RFC 7860 keeps it and publishes no vectors: these
// come from an independent implementation, Python's hashlib), and the truncated MAC sizes.
TEST(UsmKeys, Sha2MapleSyrupKeysAndMacSizes) {
    struct {
        TAuthProtocol Auth;
        THash Hash;
        size_t MacSize;
        const char* Ku;
        const char* Kul;
    } cases[] = {
        {TAuthProtocol::Sha224, THash::Sha224, 16,
         "282a5867ee9aac639ad59df9572c7d3ac0fbc13a905b6df07dbbf00b",
         "0bd8827c6e29f8065e08e09237f177e410f69b90e1782be682075674"},
        {TAuthProtocol::Sha256, THash::Sha256, 24,
         "ab51014d1e077f6017df2b12bee5f5aa72993177e9bb569c4dff5a4ca0b4afac",
         "8982e0e549e866db361a6b625d84cccc11162d453ee8ce3a6445c2d6776f0f8b"},
        {TAuthProtocol::Sha384, THash::Sha384, 32,
         "e06eccdf2c68a06ed034723c9c26e0db3b669e1e2efed49150b55377a2e98f38"
         "3c86fb836857444654b287c93f51ff64",
         "3b298f16164a11184279d5432bf169e2d2a48307de02b3d3f7e2b4f36eb6f045"
         "5a53689a3937eea07319a633d2ccba78"},
        {TAuthProtocol::Sha512, THash::Sha512, 48,
         "7e4396de5aadc77be853819b98c9406265b3a9c37cc3176569847a4e4f6fba63"
         "dd3a73d04924d31a63f95a601f9385af6be4ed1b37f87d040f7c6ed6f8d38a91",
         "22a5a36cedfcc085807a128d7bc6c2382167ad6c0dbc5fdff856740f3d84c099"
         "ad1ea87a8db096714d9788bd544047c9021e4229ce27e4c0a69250adfcffbb0b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.Auth));
        EXPECT_EQ(AuthHash(c.Auth), c.Hash);
        EXPECT_EQ(AuthParametersSizeOf(c.Auth), c.MacSize);
        std::string ku;
        std::string kul;
        ASSERT_TRUE(PasswordToKey(c.Hash, "maplesyrup", ku));
        EXPECT_EQ(ku, Hex(c.Ku));
        ASSERT_TRUE(LocalizeKey(c.Hash, ku, EngineId2, kul));
        EXPECT_EQ(kul, Hex(c.Kul));
    }
    EXPECT_EQ(AuthParametersSizeOf(TAuthProtocol::Md5), 12u);
    EXPECT_EQ(AuthParametersSizeOf(TAuthProtocol::Sha1), 12u);
}

// AES-192 and AES-256 need more key than MD5, SHA-1 and SHA-224 give: Blumenthal appends the
// hash of the key, Reeder (the "C" variants, as for triple-DES) the key localised from it.
TEST(UsmKeys, LongAesKeysAreExtendedByTheirOwnMethod) {
    struct {
        THash Hash;
        TPrivProtocol Priv;
        size_t Size;
    } cases[] = {
        {THash::Md5, TPrivProtocol::Aes192, 24},    {THash::Md5, TPrivProtocol::Aes256, 32},
        {THash::Sha1, TPrivProtocol::Aes192C, 24},  {THash::Md5, TPrivProtocol::Aes256C, 32},
        {THash::Sha224, TPrivProtocol::Aes256, 32}, {THash::Sha224, TPrivProtocol::Aes256C, 32},
        {THash::Sha256, TPrivProtocol::Aes256, 32}, {THash::Sha512, TPrivProtocol::Aes192C, 24},
        {THash::Sha384, TPrivProtocol::Aes128, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.Hash)) + " " + std::to_string(int(c.Priv)));
        std::string ku;
        std::string kul;
        std::string key;
        ASSERT_TRUE(PasswordToKey(c.Hash, "maplesyrup", ku));
        ASSERT_TRUE(LocalizeKey(c.Hash, ku, EngineId2, kul));
        ASSERT_TRUE(LocalizePrivacyKey(c.Hash, c.Priv, ku, EngineId2, key));
        ASSERT_EQ(key.size(), c.Size);
        std::string expected = kul;
        if (expected.size() < c.Size) {
            std::string next;
            if (c.Priv == TPrivProtocol::Aes192 || c.Priv == TPrivProtocol::Aes256) {
                ASSERT_TRUE(Hash(c.Hash, kul, next));
            } else {
                std::string ku2;
                ASSERT_TRUE(PasswordToKey(c.Hash, kul, ku2));
                ASSERT_TRUE(LocalizeKey(c.Hash, ku2, EngineId2, next));
            }
            expected += next;
        }
        EXPECT_EQ(key, expected.substr(0, c.Size));
    }
}

TEST(UsmKeys, PrivacyKeysHaveTheSizeEachProtocolNeeds) {
    std::string ku;
    ASSERT_TRUE(PasswordToKey(THash::Md5, "maplesyrup", ku));
    std::string des;
    std::string aes;
    std::string tripleDes;
    ASSERT_TRUE(LocalizePrivacyKey(THash::Md5, TPrivProtocol::Des, ku, EngineId2, des));
    ASSERT_TRUE(LocalizePrivacyKey(THash::Md5, TPrivProtocol::Aes128, ku, EngineId2, aes));
    ASSERT_TRUE(LocalizePrivacyKey(THash::Md5, TPrivProtocol::TripleDes, ku, EngineId2, tripleDes));
    EXPECT_EQ(des, Hex("52 6f 5e ed 9f cc e2 6f 89 64 c2 93 07 87 d8 2b"));
    EXPECT_EQ(aes, des);
    // Triple-DES: the localised key, then the key localised from the localised key itself.
    ASSERT_EQ(tripleDes.size(), 32u);
    EXPECT_EQ(tripleDes.substr(0, 16), des);
    std::string ku2;
    std::string kul2;
    ASSERT_TRUE(PasswordToKey(THash::Md5, des, ku2));
    ASSERT_TRUE(LocalizeKey(THash::Md5, ku2, EngineId2, kul2));
    EXPECT_EQ(tripleDes.substr(16), kul2);
}

// RFC 4231 test cases 2 (key "Jefe") and 6 (a 131-octet key, longer than every block) for
// HMAC-SHA-224, -256, -384 and -512; SHA-384 and SHA-512 pad to 128-octet blocks.
TEST(CryptoVectors, Rfc4231HmacSha2) {
    struct {
        THash Hash;
        const char* Jefe;
        const char* LongKey;
    } cases[] = {
        {THash::Sha224, "a30e01098bc6dbbf45690f3a7e9e6d0f8bbea2a39e6148008fd05e44",
         "95e9a0db962095adaebe9b2d6f0dbce2d499f112f2d2b7273fa6870e"},
        {THash::Sha256, "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {THash::Sha384,
         "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e"
         "8e2240ca5e69e2c78b3239ecfab21649",
         "4ece084485813e9088d2c63a041bc5b44f9ef1012a2b588f3cd11f05033ac4c6"
         "0c2ef6ab4030fe8296248df163f44952"},
        {THash::Sha512,
         "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"
         "9758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737",
         "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f352"
         "6b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.Hash));
        std::string jefe;
        ASSERT_TRUE(Hmac(c.Hash, "Jefe", "what do ya want for nothing?", jefe));
        EXPECT_EQ(jefe, Hex(c.Jefe));
        EXPECT_EQ(jefe.size(), DigestSize(c.Hash));
        std::string longKey;
        ASSERT_TRUE(Hmac(c.Hash, std::string(131, '\xaa'),
                         "Test Using Larger Than Block-Size Key - Hash Key First", longKey));
        EXPECT_EQ(longKey, Hex(c.LongKey));
        // A prepared key signs every message alike.
        THmac prepared;
        ASSERT_TRUE(prepared.Init(c.Hash, "Jefe"));
        uint8_t digest[MaxDigestSize];
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(prepared.Compute("what do ya want for nothing?", digest));
            EXPECT_EQ(std::string(reinterpret_cast<char*>(digest), DigestSize(c.Hash)), jefe);
        }
    }
}

// RFC 2202 test case 2 (key "Jefe") for HMAC-MD5 and HMAC-SHA-1.
TEST(CryptoVectors, Rfc2202Hmac) {
    std::string md5;
    std::string sha1;
    ASSERT_TRUE(Hmac(THash::Md5, "Jefe", "what do ya want for nothing?", md5));
    ASSERT_TRUE(Hmac(THash::Sha1, "Jefe", "what do ya want for nothing?", sha1));
    EXPECT_EQ(md5, Hex("750c783e6ab0b503eaa86e310a5db738"));
    EXPECT_EQ(sha1, Hex("effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"));
    // RFC 2202 test case 6: a key longer than the block is digested first.
    std::string longKey(80, '\xaa');
    std::string out;
    ASSERT_TRUE(
        Hmac(THash::Md5, longKey, "Test Using Larger Than Block-Size Key - Hash Key First", out));
    EXPECT_EQ(out, Hex("6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"));
    // A prepared key gives the same digest for every message it signs.
    THmac prepared;
    ASSERT_TRUE(prepared.Init(THash::Sha1, "Jefe"));
    uint8_t digest[20];
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(prepared.Compute("what do ya want for nothing?", digest));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(digest), 20), sha1);
    }
}

// FIPS 81 (DES modes of operation), the CBC example; NIST SP 800-38A F.3.13, F.3.15 and F.3.17
// (CFB128 with AES-128, AES-192 and AES-256, the mode RFC 3826 uses); NIST SP 800-67 (TDEA)
// example, whose first block CBC with a zero IV reproduces.
TEST(CryptoVectors, PublishedCipherVectors) {
    struct {
        const char* Source;
        TCipher Cipher;
        const char* Key;
        const char* Iv;
        std::string Plain;
        const char* Cipher_;
    } cases[] = {
        {"FIPS 81", TCipher::DesCbc, "0123456789abcdef", "1234567890abcdef",
         "Now is the time for all ", "e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6"},
        {"SP 800-38A F.3.13", TCipher::Aes128Cfb, "2b7e151628aed2a6abf7158809cf4f3c",
         "000102030405060708090a0b0c0d0e0f",
         Hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"),
         "3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b"},
        {"SP 800-38A F.3.15", TCipher::Aes192Cfb,
         "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", "000102030405060708090a0b0c0d0e0f",
         Hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"),
         "cdc80d6fddf18cab34c25909c99a417467ce7f7f81173621961a2b70171d3d7a"},
        {"SP 800-38A F.3.17", TCipher::Aes256Cfb,
         "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
         "000102030405060708090a0b0c0d0e0f",
         Hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"),
         "dc7e84bfda79164b7ecd8486985d386039ffed143b28b1c832113c6331e5407b"},
        {"SP 800-67", TCipher::TripleDesCbc, "0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123",
         "0000000000000000", "The qufck", "a826fd8ce53b855f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Source);
        std::string plain = c.Plain;
        if (c.Cipher == TCipher::TripleDesCbc) {
            plain = plain.substr(0, 8);
        }
        std::string out;
        ASSERT_TRUE(Encrypt(c.Cipher, Hex(c.Key), Hex(c.Iv), plain, out));
        EXPECT_EQ(out, Hex(c.Cipher_));
        std::string back;
        ASSERT_TRUE(Decrypt(c.Cipher, Hex(c.Key), Hex(c.Iv), out, back));
        EXPECT_EQ(back, plain);
    }
    std::string out;
    EXPECT_FALSE(Encrypt(TCipher::DesCbc, Hex("0123456789abcdef"), Hex("1234567890abcdef"),
                         "seven!!", out)); // not a whole block
    EXPECT_FALSE(
        Encrypt(TCipher::Aes128Cfb, "short", Hex("000102030405060708090a0b0c0d0e0f"), "x", out));
    // A 128-bit key is no AES-256 key.
    EXPECT_FALSE(Encrypt(TCipher::Aes256Cfb, Hex("2b7e151628aed2a6abf7158809cf4f3c"),
                         Hex("000102030405060708090a0b0c0d0e0f"), "x", out));
}

TEST(UsmPrivacy, ScopedPduRoundTripsWithEachProtocol) {
    const std::string plain = Hex("30 0e 04 00 04 00 a0 08 02 01 01 02 01 00 02 01 00 30 00");
    std::string key(32, '\0');
    for (size_t i = 0; i < key.size(); ++i) {
        key[i] = char(i * 7 + 1);
    }
    std::map<TPrivProtocol, std::string> ciphers;
    for (TPrivProtocol priv : {TPrivProtocol::Des, TPrivProtocol::TripleDes, TPrivProtocol::Aes128,
                               TPrivProtocol::Aes192, TPrivProtocol::Aes256, TPrivProtocol::Aes192C,
                               TPrivProtocol::Aes256C}) {
        SCOPED_TRACE(int(priv));
        const bool aes = priv != TPrivProtocol::Des && priv != TPrivProtocol::TripleDes;
        std::string cipher;
        std::string params;
        ASSERT_TRUE(
            EncryptScopedPdu(priv, key, 5, 1234, 0x0102030405060708ull, plain, cipher, params));
        EXPECT_EQ(params.size(), PrivParametersSize);
        EXPECT_NE(cipher.substr(0, plain.size()), plain);
        if (aes) {
            EXPECT_EQ(params, Hex("0102030405060708"));
            EXPECT_EQ(cipher.size(), plain.size());
        } else {
            EXPECT_EQ(params, Hex("0000000505060708")); // boots, then the local counter
            EXPECT_EQ(cipher.size() % 8, 0u);
        }
        std::string back;
        ASSERT_TRUE(DecryptScopedPdu(priv, key, 5, 1234, params, cipher, back));
        EXPECT_EQ(back.substr(0, plain.size()), plain);
        // AES takes engine boots and time into the IV: other values give other plaintext.
        if (aes) {
            ASSERT_TRUE(DecryptScopedPdu(priv, key, 5, 1235, params, cipher, back));
            EXPECT_NE(back, plain);
        }
        EXPECT_FALSE(DecryptScopedPdu(priv, key, 5, 1234, "short", cipher, back));
        ciphers[priv] = cipher;
    }
    // Each AES size uses its whole key; the C variants differ from the others only in how the
    // key is made, not in how it is used.
    EXPECT_NE(ciphers[TPrivProtocol::Aes128], ciphers[TPrivProtocol::Aes192]);
    EXPECT_NE(ciphers[TPrivProtocol::Aes192], ciphers[TPrivProtocol::Aes256]);
    EXPECT_EQ(ciphers[TPrivProtocol::Aes192], ciphers[TPrivProtocol::Aes192C]);
    EXPECT_EQ(ciphers[TPrivProtocol::Aes256], ciphers[TPrivProtocol::Aes256C]);
    // A key too short for the cipher is refused, not padded.
    std::string out;
    std::string params;
    EXPECT_FALSE(
        EncryptScopedPdu(TPrivProtocol::Aes256, key.substr(0, 24), 5, 1234, 1, plain, out, params));
}
