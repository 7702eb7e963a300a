#include "uVkCrypto.h"

#include <gtest/gtest.h>

using vk::ECryptError;
using vk::TCrypt;

namespace {

const QString Key = QStringLiteral("Kv9#RtPro2Nrv$7q");

TEST(EnvelopeCipher, MatchesVectorsOfAnIndependentImplementation)
{
    // Vectors from Python's "cryptography" (TripleDES, CBC, the fixed IV, zero padding).
    TCrypt crypt(Key);
    EXPECT_EQ(crypt.EncStr(QStringLiteral("<REQUEST/>")), QStringLiteral("657E5784A05E57C9968F0AE528748CD2"));
    EXPECT_EQ(crypt.EncStr(QStringLiteral("12345678")), QStringLiteral("3840FDDE408710F9"));  // no extra block
    EXPECT_EQ(crypt.DecStr(QStringLiteral("657e5784a05e57c9968f0ae528748cd2")), QStringLiteral("<REQUEST/>"));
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
