#include "uVkAbstractRequest.h"
#include "uVkStepContext.h"

#include "uVkRegistry.h"
#include "uVkCrypto.h"
#include "uVkLogging.h"

#include <QDateTime>
#include <QRandomGenerator>

namespace vk {

QString RequestTypeName(TRequestType AType)
{
    switch (AType) {
    case TRequestType::rqLogRequest:
        return QStringLiteral("rqLogRequest");
    case TRequestType::rqUnknown:
        break;
    }
    return QStringLiteral("rqUnknown");
}

QString EnvelopeKey()
{
    return platform::ProductSetting(QStringLiteral("SupportEnvelopeKey"), QStringLiteral("Kv9#RtPro2Nrv$7q"));
}

namespace {

QString RandomText(int ALength)
{
    static const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    static const QString all = letters + QStringLiteral("0123456789_");
    QRandomGenerator* random = QRandomGenerator::global();
    QString text;
    text += letters.at(int(random->bounded(letters.size())));
    while (text.size() < ALength)
        text += all.at(int(random->bounded(all.size())));
    return text;
}

bool IsPairedSurrogate(const QString& AText, qsizetype AAt)
{
    return QChar::isHighSurrogate(AText[AAt].unicode()) && AAt + 1 < AText.size() &&
           QChar::isLowSurrogate(AText[AAt + 1].unicode());
}

bool IsXmlCharacter(char16_t AUnit)
{
    if (AUnit < 0x20)
        return AUnit == 0x9 || AUnit == 0xA || AUnit == 0xD;
    return AUnit != 0xFFFE && AUnit != 0xFFFF && !QChar::isSurrogate(AUnit);
}

}  // namespace

QString XmlCharacters(const QString& AText)
{
    QString text = AText;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (IsPairedSurrogate(text, i))
            ++i;
        else if (!IsXmlCharacter(text[i].unicode()))
            text[i] = QChar(QChar::ReplacementCharacter);
    }
    return text;
}

TAbstractRequest::TAbstractRequest() = default;

void TAbstractRequest::AppendFiller(QDomDocument& ADoc, QDomElement& ARoot)
{
    QDomElement filler = ADoc.createElement(RandomText(8));
    filler.appendChild(ADoc.createTextNode(RandomText(32)));
    ARoot.appendChild(filler);
}

void TAbstractRequest::AppendValue(QDomDocument& ADoc, QDomElement& ARoot, const QString& AName, const QString& AText)
{
    QDomElement element = ADoc.createElement(AName);
    element.appendChild(ADoc.createTextNode(XmlCharacters(AText)));
    ARoot.appendChild(element);
    AppendFiller(ADoc, ARoot);
}

QString TAbstractRequest::ChildText(const QDomElement& ARoot, const QString& AName)
{
    return ARoot.firstChildElement(AName).text();
}

QString TAbstractRequest::BuildXml()
{
    FTimestamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz"));
    QDomDocument doc;
    QDomElement root = doc.createElement(QStringLiteral("REQUEST"));
    root.setAttribute(QStringLiteral("RequestType"), RequestTypeName(FRequestType));
    doc.appendChild(root);
    AppendFiller(doc, root);
    AppendValue(doc, root, QStringLiteral("ClientID"), FClientID);
    AppendValue(doc, root, QStringLiteral("Timestamp"), FTimestamp);
    WriteElements(doc, root);
    return doc.toString(-1).trimmed();
}

QString TAbstractRequest::GetAsString()
{
    TCrypt crypt(EnvelopeKey());
    return crypt.EncStr(BuildXml());
}

bool TAbstractRequest::SetAsString(const QString& AValue)
{
    vk::TStepContext steps(QStringLiteral("TAbstractRequest.SetAsString"), QStringLiteral("deciphering"));
    try {
        TCrypt crypt(EnvelopeKey());
        const QString text = crypt.DecStr(AValue).trimmed();
        steps.Step(QStringLiteral("loading XML"));
        if (!text.startsWith(QLatin1Char('<')))
            throw Exception(QStringLiteral("The envelope is not XML"));
        QDomDocument doc;
        QString error;
        if (!doc.setContent(text, &error))
            throw Exception(QStringLiteral("The envelope is not XML: ") + error);
        steps.Step(QStringLiteral("finding root"));
        QDomElement root = doc.documentElement();
        if (root.tagName() != QLatin1String("REQUEST") && root.tagName() != QLatin1String("RESPONSE")) {
            QDomElement found = doc.elementsByTagName(QStringLiteral("REQUEST")).item(0).toElement();
            if (found.isNull())
                found = doc.elementsByTagName(QStringLiteral("RESPONSE")).item(0).toElement();
            root = found;
        }
        if (root.isNull())
            throw Exception(QStringLiteral("The envelope has neither REQUEST nor RESPONSE"));
        steps.Step(QStringLiteral("reading values"));
        FClientID = ChildText(root, QStringLiteral("ClientID"));
        FTimestamp = ChildText(root, QStringLiteral("Timestamp"));
        ReadElements(root);
        return true;
    } catch (const std::exception& e) {
        AppLogExc(e, steps.Where());
        return false;
    }
}

void TAbstractRequest::ReadElements(const QDomElement&) {}

void TAbstractRequest::WriteElements(QDomDocument&, QDomElement&) {}

TLogRequest::TLogRequest() { FRequestType = TRequestType::rqLogRequest; }

void TLogRequest::WriteElements(QDomDocument& ADoc, QDomElement& ARoot)
{
    AppendValue(ADoc, ARoot, QStringLiteral("EventDatetime"), EventDatetime);
    AppendValue(ADoc, ARoot, QStringLiteral("Level"), QString::number(Level));
    AppendValue(ADoc, ARoot, QStringLiteral("LogType"), LogType);
    AppendValue(ADoc, ARoot, QStringLiteral("LogMessage"), LogMessage);
    AppendValue(ADoc, ARoot, QStringLiteral("Area"), Area);
    AppendValue(ADoc, ARoot, QStringLiteral("ClientID"), FClientID);
    AppendValue(ADoc, ARoot, QStringLiteral("ProductID"), ProductID);
    AppendValue(ADoc, ARoot, QStringLiteral("Version"), Version);
}

void TLogRequest::ReadElements(const QDomElement& ARoot)
{
    EventDatetime = ChildText(ARoot, QStringLiteral("EventDatetime"));
    Level = ChildText(ARoot, QStringLiteral("Level")).toInt();
    LogType = ChildText(ARoot, QStringLiteral("LogType"));
    LogMessage = ChildText(ARoot, QStringLiteral("LogMessage"));
    Area = ChildText(ARoot, QStringLiteral("Area"));
    ProductID = ChildText(ARoot, QStringLiteral("ProductID"));
    Version = ChildText(ARoot, QStringLiteral("Version"));
}

}  // namespace vk
