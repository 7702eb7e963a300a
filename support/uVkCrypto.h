#pragma once
// The envelope cipher of the support service: two-key triple DES in CBC mode
// with a fixed initialisation vector, the cipher text written as upper-case
// hexadecimal. The key is the 16 characters of a text, one byte each.
//
// Padding: the plain text is padded with spaces (0x20) up to a whole number of
// 8-byte blocks, none when it already is one; this is the cipher setting the
// support service deciphers with. Deciphering drops trailing spaces and zero
// bytes (older peers padded with zero bytes). The envelopes are trimmed XML
// texts, so a text that ends in a space does not come back with it.

#include "uVkExcept.h"

#include <QByteArray>
#include <QString>

#include <mutex>

namespace vk {

class ECryptError : public Exception {
public:
    using Exception::Exception;
};

class TDESCrypt {
public:
    // Sets the key from the password's 8-bit form.
    explicit TDESCrypt(const QString& Password);
    virtual ~TDESCrypt() = default;

    // A key of 16 bytes; raises on an empty or wrongly sized key.
    void SetKey(const QByteArray& AKey);
    QByteArray Key() const;

    // Enciphers the UTF-8 form of S; returns hexadecimal cipher text.
    QString EncStr(const QString& S);
    // Deciphers hexadecimal cipher text into the UTF-8 text it holds.
    QString DecStr(const QString& S);
    QString LastError() const;

    static const QByteArray InitialisationVector;

protected:
    virtual QString ClassName() const { return QStringLiteral("TDESCrypt"); }

private:
    QByteArray Run(const QByteArray& AInput, bool AEncrypt) const;
    static QByteArray Padded(QByteArray APlain);
    static QByteArray Unpadded(QByteArray APlain);
    static QByteArray CipherBytesOfHex(const QString& AHex);
    void Fail(const char* AOperation, const std::exception& AError);

    QByteArray FKey;
    mutable std::mutex FCS;
    QString FLastError;
};

class TCrypt : public TDESCrypt {
public:
    using TDESCrypt::TDESCrypt;

protected:
    QString ClassName() const override { return QStringLiteral("TCrypt"); }
};

// Frees what the crypto library keeps for the calling thread (its error
// queue). A thread that used TLS or a cipher calls it before it ends, so
// that nothing of it is left when the program ends right after.
void ReleaseThreadCryptoState();

}  // namespace vk
