#include "uVkCrypto.h"

#include <openssl/err.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>

namespace vk {

const QByteArray TDESCrypt::InitialisationVector = QByteArray::fromHex("3C1F58B2D0946A7E");

namespace {

constexpr int BlockSize = 8;
constexpr char PadByte = ' ';

QString OpenSslError()
{
    const unsigned long code = ERR_get_error();
    if (code == 0)
        return QStringLiteral("cipher failure");
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return QString::fromLatin1(text);
}

}  // namespace

TDESCrypt::TDESCrypt(const QString& Password) { SetKey(Password.toLatin1()); }

void TDESCrypt::SetKey(const QByteArray& AKey)
{
    std::lock_guard lock(FCS);
    FLastError.clear();
    try {
        if (AKey.isEmpty())
            throw ECryptError(QStringLiteral("No value passed into SetKey"));
        if (AKey.size() != 16)
            throw ECryptError(QStringLiteral("The key must be 16 characters long, not %1").arg(AKey.size()));
        FKey = AKey;
    } catch (const std::exception& e) {
        FLastError = ExceptionClassName(e) + QStringLiteral(" in ") + ClassName() + QStringLiteral(".SetKey: ") +
                     ExceptionMessage(e);
        throw;
    }
}

QByteArray TDESCrypt::Key() const
{
    std::lock_guard lock(FCS);
    return FKey;
}

QString TDESCrypt::LastError() const
{
    std::lock_guard lock(FCS);
    return FLastError;
}

void TDESCrypt::Fail(const char* AOperation, const std::exception& AError)
{
    std::lock_guard lock(FCS);
    FLastError = ExceptionClassName(AError) + QStringLiteral(" in ") + ClassName() + QLatin1Char('.') +
                 QLatin1String(AOperation) + QStringLiteral(": ") + ExceptionMessage(AError);
}

QByteArray TDESCrypt::Run(const QByteArray& AInput, bool AEncrypt) const
{
    const QByteArray key = Key();
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx ||
        EVP_CipherInit_ex(ctx.get(), EVP_des_ede_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                          reinterpret_cast<const unsigned char*>(InitialisationVector.constData()), AEncrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1)
        throw ECryptError(OpenSslError());
    QByteArray out(AInput.size() + BlockSize, '\0');
    int written = 0;
    int last = 0;
    if (EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &written,
                         reinterpret_cast<const unsigned char*>(AInput.constData()), int(AInput.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + written, &last) != 1)
        throw ECryptError(OpenSslError());
    out.truncate(written + last);
    return out;
}

QByteArray TDESCrypt::Padded(QByteArray APlain)
{
    if (APlain.size() % BlockSize != 0)
        APlain.append(QByteArray(BlockSize - APlain.size() % BlockSize, PadByte));
    return APlain;
}

QByteArray TDESCrypt::Unpadded(QByteArray APlain)
{
    while (APlain.endsWith(PadByte) || APlain.endsWith('\0'))
        APlain.chop(1);
    return APlain;
}

QByteArray TDESCrypt::CipherBytesOfHex(const QString& AHex)
{
    const QByteArray hex = AHex.trimmed().toLatin1();
    static const QByteArray hexDigits = "0123456789abcdefABCDEF";
    for (char c : hex)
        if (!hexDigits.contains(c))
            throw ECryptError(QStringLiteral("The cipher text is not hexadecimal"));
    const QByteArray cipher = QByteArray::fromHex(hex);
    if (hex.size() % 2 != 0 || cipher.size() % BlockSize != 0)
        throw ECryptError(QStringLiteral("The cipher text is not a whole number of blocks"));
    return cipher;
}

QString TDESCrypt::EncStr(const QString& S)
{
    try {
        return QString::fromLatin1(Run(Padded(S.toUtf8()), true).toHex().toUpper());
    } catch (const std::exception& e) {
        Fail("EncStr", e);
        throw;
    }
}

QString TDESCrypt::DecStr(const QString& S)
{
    try {
        return QString::fromUtf8(Unpadded(Run(CipherBytesOfHex(S), false)));
    } catch (const std::exception& e) {
        Fail("DecStr", e);
        throw;
    }
}

void ReleaseThreadCryptoState() { OPENSSL_thread_stop(); }

}  // namespace vk
