#include "uVkCrypto.h"

#include <gtest/gtest.h>

using vk::ECryptError;
using vk::TCrypt;

namespace {

const QString Key = QStringLiteral("Kv9#RtPro2Nrv$7q");

// Vectors from Python's "cryptography" (TripleDES with the two-key text, CBC,
// the fixed IV), the plain text padded as shown.
TEST(EnvelopeCipher, PadsWithSpacesLikeAnIndependentImplementation)
{
    struct Case {
        const char* Text;
        const char* Cipher;  // of the text padded with spaces to whole blocks
    };
    const Case cases[] = {
        {"<REQUEST/>", "657E5784A05E57C92F2F5D997362C043"},  // "<REQUEST/>" and six spaces
        {"<a/>", "C373156416ABCD9D"},
        {"12345678", "3840FDDE408710F9"},  // a whole block: nothing added
    };
    TCrypt crypt(Key);
    for (const Case& c : cases)
        EXPECT_EQ(crypt.EncStr(QString::fromLatin1(c.Text)), QString::fromLatin1(c.Cipher)) << c.Text;
}

TEST(EnvelopeCipher, DecipheringDropsTrailingSpacesAndZeroBytes)
{
    struct Case {
        const char* Cipher;
        const char* Text;
    };
    const Case cases[] = {
        {"657E5784A05E57C92F2F5D997362C043", "<REQUEST/>"},   // six spaces
        {"657e5784a05e57c9968f0ae528748cd2", "<REQUEST/>"},   // six zero bytes, lower-case hex
        {"5C7C4C17B2B0ABC4", "<a/>"},                         // "<a/>", two spaces, two zero bytes
        {"B0982AF580070D9313106F2A127615DB", "<a>x </a>"},    // inner spaces stay
        {"3840FDDE408710F9", "12345678"},
    };
    TCrypt crypt(Key);
    for (const Case& c : cases)
        EXPECT_EQ(crypt.DecStr(QString::fromLatin1(c.Cipher)), QString::fromLatin1(c.Text)) << c.Cipher;
}

TEST(EnvelopeCipher, RoundTripsAnyText)
{
    TCrypt crypt(Key);
    for (const QString& text : {QString(), QStringLiteral("x"), QStringLiteral("<a>caf\u00e9 \u4e2d</a>"), QString(1000, QLatin1Char('z'))})
        EXPECT_EQ(crypt.DecStr(crypt.EncStr(text)), text);
}

TEST(EnvelopeCipher, BadKeysAndCipherTextsRaiseAndAreRecorded)
{
    EXPECT_THROW(TCrypt{QString()}, ECryptError);
    EXPECT_THROW(TCrypt{QStringLiteral("short")}, ECryptError);
    TCrypt crypt(Key);
    for (const char* bad : {"XYZ", "ABC", "657E5784A05E57C9968F0AE528748C"}) {
        EXPECT_THROW(crypt.DecStr(QString::fromLatin1(bad)), ECryptError) << bad;
        EXPECT_TRUE(crypt.LastError().startsWith(QStringLiteral("ECryptError in TCrypt.DecStr: "))) << crypt.LastError().toStdString();
    }
    try {
        crypt.SetKey(QByteArray());
        FAIL();
    } catch (const ECryptError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("No value passed into SetKey"));
        EXPECT_EQ(crypt.LastError(), QStringLiteral("ECryptError in TCrypt.SetKey: No value passed into SetKey"));
    }
}

}  // namespace
