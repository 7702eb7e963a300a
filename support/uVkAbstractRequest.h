#pragma once
// Requests to the support service: an XML envelope with the root "REQUEST",
// each element followed by a filler element of random name and text, enciphered
// with the envelope key (see uVkCrypto). TLogRequest carries one log event.

#include <QDomDocument>
#include <QDomElement>
#include <QString>

namespace vk {

enum class TRequestType { rqUnknown, rqLogRequest };
QString RequestTypeName(TRequestType AType);

// AText with every character XML cannot carry (control characters other than
// tab, line feed and carriage return, U+FFFE, U+FFFF, unpaired surrogates)
// replaced by U+FFFD. Values go into envelopes this way: a message holding
// such a character (a server's reply, say) would make the whole envelope
// unreadable for the support service.
QString XmlCharacters(const QString& AText);

// The envelope key shared with the support service (a product setting of the
// registry layer, "SupportEnvelopeKey", whose default is the built-in key).
QString EnvelopeKey();

class TAbstractRequest {
public:
    TAbstractRequest();
    virtual ~TAbstractRequest() = default;

    // Builds and enciphers the envelope (the timestamp becomes now).
    virtual QString GetAsString();
    // Deciphers and parses an envelope; a failure is logged and leaves the
    // fields as they were. Returns whether the envelope was read.
    virtual bool SetAsString(const QString& AValue);

    TRequestType RequestType() const { return FRequestType; }
    QString ClientID() const { return FClientID; }
    void SetClientID(const QString& AValue) { FClientID = AValue; }
    QString Timestamp() const { return FTimestamp; }

    // The plain XML text of the envelope, as it is enciphered (for tests and diagnosis).
    QString BuildXml();

protected:
    virtual void ReadElements(const QDomElement& ARoot);
    virtual void WriteElements(QDomDocument& ADoc, QDomElement& ARoot);
    // Appends <AName>AText</AName> and a filler element to ARoot.
    static void AppendValue(QDomDocument& ADoc, QDomElement& ARoot, const QString& AName, const QString& AText);
    static void AppendFiller(QDomDocument& ADoc, QDomElement& ARoot);
    static QString ChildText(const QDomElement& ARoot, const QString& AName);

    TRequestType FRequestType = TRequestType::rqUnknown;
    QString FClientID;
    QString FTimestamp;
};

class TLogRequest : public TAbstractRequest {
public:
    TLogRequest();

    QString EventDatetime;  // "MM/dd/yyyy hh:mm:ss.zzz", local time
    int Level = 0;
    QString LogType;        // INFO, WARNING, ALERT, ERROR or EXCEPTION
    QString LogMessage;
    QString Area;
    QString ProductID;
    QString Version;

protected:
    void ReadElements(const QDomElement& ARoot) override;
    void WriteElements(QDomDocument& ADoc, QDomElement& ARoot) override;
};

}  // namespace vk
