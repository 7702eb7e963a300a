#include "uVkAbstractResponse.h"

namespace vk {

QString ResponseTypeName(TResponseType AType)
{
    switch (AType) {
    case TResponseType::rsSuccess:
        return QStringLiteral("rsSuccess");
    case TResponseType::rsFailure:
        return QStringLiteral("rsFailure");
    case TResponseType::rsInvalid:
        break;
    }
    return QStringLiteral("rsInvalid");
}

TResponseType ResponseTypeFromName(const QString& AName)
{
    for (TResponseType type : {TResponseType::rsSuccess, TResponseType::rsFailure})
        if (AName.trimmed() == ResponseTypeName(type))
            return type;
    return TResponseType::rsInvalid;
}

void TAbstractResponse::AssignFromRequest(const TAbstractRequest* ARequest)
{
    FClientID = ARequest ? ARequest->ClientID() : QString();
    FRequestType = ARequest ? ARequest->RequestType() : TRequestType::rqUnknown;
    FResponseNo = 400;
    FResponseText.clear();
}

void TAbstractResponse::ReadElements(const QDomElement& ARoot)
{
    FResponseText = ChildText(ARoot, QStringLiteral("ResponseText"));
    FContent = ChildText(ARoot, QStringLiteral("Content"));
    FResponseType = ResponseTypeFromName(ChildText(ARoot, QStringLiteral("ResponseType")));
}

}  // namespace vk
