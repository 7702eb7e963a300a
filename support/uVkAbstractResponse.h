#pragma once
// The support service's answer: an envelope like a request's, with a response
// type ("rsSuccess" when the event was taken), a text and content.

#include "uVkAbstractRequest.h"

namespace vk {

enum class TResponseType { rsInvalid, rsSuccess, rsFailure };
QString ResponseTypeName(TResponseType AType);
// An unrecognised name gives rsInvalid.
TResponseType ResponseTypeFromName(const QString& AName);

class TAbstractResponse : public TAbstractRequest {
public:
    // Takes client identifier and request type from ARequest (none clears
    // them), sets the response number to 400 and clears the text.
    void AssignFromRequest(const TAbstractRequest* ARequest);

    int ResponseNo() const { return FResponseNo; }
    TResponseType ResponseType() const { return FResponseType; }
    QString ResponseText() const { return FResponseText; }
    QString Content() const { return FContent; }

protected:
    void ReadElements(const QDomElement& ARoot) override;

private:
    int FResponseNo = 0;
    TResponseType FResponseType = TResponseType::rsInvalid;
    QString FResponseText;
    QString FContent;
};

}  // namespace vk
