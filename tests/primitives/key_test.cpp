#include "primitives/key.h"

#include "primitives/base64.h"
#include "primitives/big_number.h"
#include "primitives/crypto_test.h"
#include "support/peers.h"

namespace kiv::test {
namespace {

using Table = shape::EntryPoints;
using Numbers = std::vector<Bytes>;

constexpr std::string_view kData = "abc";
constexpr std::pair<const char*, std::string_view> kUserKeys[] = {{"user_rsa", kRsaKeyType}, {"user_dsa", kDssKeyType}};

KIV_TEST_UNDER_BOTH_LIBRARIES(Key);

// Key blobs and signature blobs alike are a type name and then strings.
Bytes Blob(std::string_view typeName, const Numbers& strings) {
    Buffer blob;
    blob.WriteText(typeName);
    for (const Bytes& bytes : strings) blob.WriteString(bytes);
    return {blob.View().begin(), blob.View().end()};
}

std::unique_ptr<cryptoKEX> PublicKey(const CryptoBinding& binding, std::string_view typeName, ByteView blob) {
    auto key = MakeKey(binding, typeName);
    Buffer source(blob);
    EXPECT_TRUE(key->LoadPublicBlob(source));
    return key;
}

std::unique_ptr<cryptoKEX> PemKey(const CryptoBinding& binding, const Path& file) {
    return LoadPrivateKey(binding, AsBytes(file.Read()));
}

Bytes BlobBySshKeygen(const Path& key) {
    return Base64Decode(Shell("cut -d' ' -f2 " + key.Quoted() + ".pub")).value();
}

Numbers IntegersIn(const Path& file, const std::string& form) {
    Numbers numbers;
    const auto script = "openssl asn1parse -inform " + form + " -in " + file.Quoted() + " | sed -n 's/.*INTEGER *://p'";
    for (const std::string& digits : SplitLines(Shell(script))) numbers.push_back(FromHex(digits));
    return numbers;
}

// After its version, a traditional PEM key has the numbers of our own blob, in the same order.
Numbers PrivateNumbers(const Path& key) {
    const Numbers numbers = IntegersIn(key, "PEM");
    return {numbers.begin() + 1, numbers.end()};
}

Bytes SignatureByOpenssl(const Path& key, std::string_view typeName) {
    const Path signature = Local("signature");
    Shell("openssl dgst -sha1 -sign " + key.Quoted() + " -out " + signature.Quoted() + " " +
          Local("data").Write(kData).Quoted());
    if (typeName == kRsaKeyType) return Blob(typeName, {FromHex(Hex(AsBytes(signature.Read())))});

    std::string digits;
    for (const Bytes& number : IntegersIn(signature, "DER")) digits += Hex(Bytes(20 - number.size())) + Hex(number);
    return Blob(typeName, {FromHex(digits)});
}

void ExpectOpensslToAccept(const Path& key, std::string_view typeName, ByteView blob) {
    Buffer reader(blob);
    EXPECT_EQ(reader.ReadString(), typeName);
    const std::string_view bytes = reader.ReadString();
    const Path signature = Local("signature").Write(bytes);
    if (typeName == kDssKeyType) {
        const std::string digits = Hex(AsBytes(bytes));
        const Path recipe = Local("recipe").Write("asn1=SEQUENCE:pair\n[pair]\nr=INTEGER:0x" + digits.substr(0, 40) +
                                                  "\ns=INTEGER:0x" + digits.substr(40) + "\n");
        Shell("openssl asn1parse -genconf " + recipe.Quoted() + " -out " + signature.Quoted());
    }
    EXPECT_EQ(Shell("openssl dgst -sha1 -prverify " + key.Quoted() + " -signature " + signature.Quoted() + " " +
                    Local("data").Write(kData).Quoted()),
              "Verified OK");
}

TEST_P(Key, VerifiesWhatOpensslSignedAndNothingElse) {
    for (const auto& [name, typeName] : kUserKeys) {
        SCOPED_TRACE(name);
        const auto key = PublicKey(m_binding, typeName, BlobBySshKeygen(KeyFile(name)));
        Bytes signature = SignatureByOpenssl(KeyFile(name), typeName);
        EXPECT_EQ(key->Verify(signature, AsBytes(kData), 0), Verdict::Valid);
        EXPECT_EQ(key->Verify(signature, AsBytes("abd"), 0), Verdict::Invalid);
        EXPECT_FALSE(key->Sign(AsBytes(kData), 0));

        Bytes longer = signature;
        longer.push_back(0);
        Bytes renamed = signature;
        renamed[4] = 'S';
        for (const Bytes& blob : {longer, renamed, Bytes(signature.begin(), signature.end() - 1), Blob(typeName, {})}) {
            EXPECT_EQ(key->Verify(blob, AsBytes(kData), 0), Verdict::Malformed);
        }
        signature.back() ^= 1;
        EXPECT_EQ(key->Verify(signature, AsBytes(kData), 0), Verdict::Invalid);
    }
}

TEST_P(Key, EveryFormOfPrivateKeySignsWhatOpensslAccepts) {
    for (const auto& [name, typeName] : kUserKeys) {
        SCOPED_TRACE(name);
        const Path file = KeyFile(name);
        const std::string pkcs8 = Shell("openssl pkcs8 -topk8 -nocrypt -in " + file.Quoted());
        const Bytes ownBlob = Blob(typeName, PrivateNumbers(file));
        for (const auto& key :
             {PemKey(m_binding, file), LoadPrivateKey(m_binding, AsBytes(pkcs8)), LoadPrivateKey(m_binding, ownBlob)}) {
            ASSERT_TRUE(key);
            EXPECT_EQ(Hex(key->MakePublicBlob().View()), Hex(BlobBySshKeygen(file)));
            ExpectOpensslToAccept(file, typeName, key->Sign(AsBytes(kData), 0).value());
        }
    }
}

TEST_P(Key, WhatIsNotAUsableKeyIsRefusedWithoutAPrompt) {
    const std::string rsa = KeyFile("user_rsa").Quoted();
    for (const std::string& stored : {
             std::string(),
             std::string("abc"),
             std::string(AsText(Blob("ssh-ed25519", {Bytes(32)}))),
             Shell("head -n 5 " + rsa),
             Shell("openssl rsa -traditional -aes128 -passout pass:secret -in " + rsa),
             Shell("openssl pkcs8 -topk8 -passout pass:secret -in " + rsa),
             Shell("openssl ecparam -genkey -noout -name prime256v1"),
         }) {
        EXPECT_FALSE(LoadPrivateKey(m_binding, AsBytes(stored))) << stored;
    }
}

TEST_P(Key, AKeyLongerThanTheLibraryCanBeToldIsNotRead) {
    const auto library = With(&Table::BIO_new_mem_buf, [](const void* /*text*/, int length) -> shape::Bio* {
        // A negative length would make the library look for a NUL past the end of the key.
        EXPECT_GE(length, 0);
        return nullptr;
    });
    // It is refused by its length, so the bytes need not be there.
    const std::string_view text("-----BEGIN RSA PRIVATE KEY-----\n", size_t{INT32_MAX} + 1);
    EXPECT_FALSE(LoadPrivateKey(library, AsBytes(text)));
}

TEST_P(Key, EqualityIsThatOfTypeAndPublicNumbers) {
    const auto key = PemKey(m_binding, KeyFile("user_rsa"));
    EXPECT_TRUE(key->Equals(*PublicKey(m_binding, kRsaKeyType, key->MakePublicBlob().View())));
    EXPECT_FALSE(key->Equals(*PemKey(m_binding, KeyFile("host_rsa"))));

    const auto other = PemKey(m_binding, KeyFile("user_dsa"));
    EXPECT_FALSE(key->Equals(*other));
    Buffer blob = key->MakePublicBlob();
    EXPECT_FALSE(other->LoadPublicBlob(blob));
}

TEST_P(Key, AZeroOrMissingNumberFailsTheOperation) {
    for (const auto& [name, typeName] : kUserKeys) {
        SCOPED_TRACE(name);
        const Bytes signature = SignatureByOpenssl(KeyFile(name), typeName);
        const Numbers numbers = PrivateNumbers(KeyFile(name));
        const size_t publicCount = typeName == kRsaKeyType ? 2 : 4;
        for (size_t i = 0; i < numbers.size(); ++i) {
            Numbers zeroed = numbers;
            zeroed[i].clear();
            Numbers cut = numbers;
            cut.resize(i);
            for (const Numbers& faulty : {zeroed, cut}) {
                const auto key = LoadPrivateKey(m_binding, Blob(typeName, faulty));
                EXPECT_FALSE(key->Sign(AsBytes(kData), 0)) << i;
                EXPECT_EQ(key->Verify(signature, AsBytes(kData), 0),
                          i < publicCount ? Verdict::Invalid : Verdict::Valid);
            }
        }
        EXPECT_EQ(MakeKey(m_binding, typeName)->Verify(signature, AsBytes(kData), 0), Verdict::Invalid);
    }
}

TEST_P(Key, AnRsaBlockMustFillTheModulus) {
    const auto block = [](const std::string& start, size_t fillers) {
        return FromHex(start + std::string(2 * fillers, 'f') +
                       "003021300906052b0e03021a05000414a9993e364706816aba3e25717850c26c9cd0d89d");
    };
    const struct {
        const char* what;
        size_t modulusBytes;
        Bytes signature;
        Verdict verdict;
    } cases[] = {
        {"whole", 64, block("0001", 26), Verdict::Valid},
        {"without the leading zero", 64, block("01", 26), Verdict::Valid},
        {"one filler short", 64, block("0001", 25), Verdict::Invalid},
        {"no filler", 64, block("0001", 0), Verdict::Invalid},
        {"wrong filler", 64, block("0001fe", 25), Verdict::Invalid},
        {"wrong block type", 64, block("0002", 26), Verdict::Invalid},
        {"modulus too short for a block", 20, Bytes{1}, Verdict::Invalid},
        {"largest modulus", 2048, block("0001", 2010), Verdict::Valid},
        {"modulus beyond reason", 2049, block("0001", 2011), Verdict::Invalid},
    };
    for (const auto& [what, modulusBytes, signature, verdict] : cases) {
        // With the exponent 1, a signature is its own block.
        const auto key = PublicKey(m_binding, kRsaKeyType, Blob(kRsaKeyType, {{1}, Bytes(modulusBytes, 0x7f)}));
        EXPECT_EQ(key->Verify(Blob(kRsaKeyType, {signature}), AsBytes(kData), 0), verdict) << what;
    }
}

TEST_P(Key, ShortSignaturesAreFilledOnTheLeft) {
    const auto shortRsa = With(&Table::EVP_SignFinal, [](auto, uint8_t* signature, unsigned* length, auto) {
        signature[0] = 7;
        *length = 1;
        return 1;
    });
    EXPECT_EQ(PemKey(shortRsa, KeyFile("user_rsa"))->Sign(AsBytes(kData), 0),
              Blob(kRsaKeyType, {FromHex(std::string(510, '0') + "07")}));

    static const CryptoBinding* library = nullptr;
    library = &m_binding;
    const auto shortDsa = With(&Table::DSA_do_sign, [](auto...) {
        shape::DsaSignature* signature = (*library)->DSA_SIG_new();
        BigNumber(*library, Bytes{1}).MoveInto(signature->r);
        BigNumber(*library, Bytes{2}).MoveInto(signature->s);
        return signature;
    });
    EXPECT_EQ(PemKey(shortDsa, KeyFile("user_dsa"))->Sign(AsBytes(kData), 0),
              Blob(kDssKeyType, {FromHex(std::string(38, '0') + "01" + std::string(38, '0') + "02")}));
}

TEST_P(Key, OldServersGetAndGiveBareDssSignatures) {
    const auto key = PemKey(m_binding, KeyFile("user_dsa"));
    Bytes bare = key->Sign(AsBytes(kData), kSignRawDss).value();
    EXPECT_EQ(bare.size(), 40U);
    EXPECT_EQ(key->Verify(bare, AsBytes(kData), 4), Verdict::Valid);
    EXPECT_EQ(key->Verify(bare, AsBytes(kData), 0), Verdict::Malformed);
    EXPECT_EQ(key->Verify(key->Sign(AsBytes(kData), 1).value(), AsBytes(kData), 0), Verdict::Valid);
    bare.push_back(0);
    EXPECT_EQ(key->Verify(bare, AsBytes(kData), 4), Verdict::Malformed);
}

}  // namespace
}  // namespace kiv::test
