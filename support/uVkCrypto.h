#pragma once
// The envelope cipher of the support service: two-key triple DES in CBC mode
// with a fixed initialisation vector, the cipher text written as upper-case
// hexadecimal. The key is the 16 characters of a text, one byte each.
//
// Padding: the plain text is padded with zero bytes up to a whole number of
// 8-byte blocks (no block is added when it already is one); deciphering drops
// trailing zero bytes. The envelopes are XML texts, which never end in a zero byte.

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
    void Fail(const char* AOperation, const std::exception& E);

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

}  // namespace vk
