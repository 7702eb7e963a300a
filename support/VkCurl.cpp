#include "VkCurl.h"

#include "VkRegistry.h"

#include <mutex>

namespace vk {

namespace {
std::once_flag CurlInitOnce;
}

TCurlHandle::TCurlHandle()
{
    std::call_once(CurlInitOnce, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    FCurl = curl_easy_init();
    if (!FCurl)
        throw Exception(QStringLiteral("Unable to create a network transfer handle"));
    Prepare();
}

TCurlHandle::~TCurlHandle() { curl_easy_cleanup(FCurl); }

void TCurlHandle::Prepare()
{
    curl_easy_setopt(FCurl, CURLOPT_ERRORBUFFER, FErrorBuffer);
    curl_easy_setopt(FCurl, CURLOPT_DEBUGFUNCTION, &TCurlHandle::Debug);
    curl_easy_setopt(FCurl, CURLOPT_DEBUGDATA, this);
    curl_easy_setopt(FCurl, CURLOPT_VERBOSE, 1L);  // feeds Debug, which keeps only the replies
    curl_easy_setopt(FCurl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(FCurl, CURLOPT_XFERINFOFUNCTION, &TCurlHandle::Progress);
    curl_easy_setopt(FCurl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(FCurl, CURLOPT_NOPROGRESS, 0L);  // feeds Progress, which asks AbortRequested
}

void TCurlHandle::Reset()
{
    curl_easy_cleanup(FCurl);
    FCurl = curl_easy_init();
    if (!FCurl)
        throw Exception(QStringLiteral("Unable to create a network transfer handle"));
    FReplies.clear();
    Prepare();
}

CURLcode TCurlHandle::Perform()
{
    FErrorBuffer[0] = '\0';
    FReplies.clear();
    FPartialReply.clear();
    FAborted = false;
    if (IsAbortRequested(AbortRequested)) {
        FAborted = true;
        return CURLE_ABORTED_BY_CALLBACK;
    }
    return curl_easy_perform(FCurl);
}

int TCurlHandle::Progress(void* AThis, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* self = static_cast<TCurlHandle*>(AThis);
    try {
        self->FAborted = IsAbortRequested(self->AbortRequested);
    } catch (...) {
        self->FAborted = true;  // nothing may pass through curl; a predicate that fails stops the transfer
    }
    return self->FAborted ? 1 : 0;
}

QString TCurlHandle::ErrorText(CURLcode ACode) const
{
    QString text = QString::fromUtf8(curl_easy_strerror(ACode));
    const QString detail = QString::fromUtf8(FErrorBuffer).trimmed();
    if (!detail.isEmpty() && detail != text)
        text += QStringLiteral(": ") + detail;
    return text;
}

long TCurlHandle::ResponseCode() const
{
    long code = 0;
    curl_easy_getinfo(FCurl, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

QString TCurlHandle::CodeReply() const
{
    const long code = ResponseCode();
    if (code == 0)
        return {};
    const QString prefix = QString::number(code);
    for (auto it = FReplies.crbegin(); it != FReplies.crend(); ++it)
        if (it->startsWith(prefix))
            return *it;
    return {};
}

int TCurlHandle::Debug(CURL*, curl_infotype AType, char* AData, size_t ASize, void* AThis)
{
    if (AType != CURLINFO_HEADER_IN)
        return 0;
    auto* self = static_cast<TCurlHandle*>(AThis);
    self->FPartialReply.append(AData, qsizetype(ASize));
    qsizetype end;
    while ((end = self->FPartialReply.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(self->FPartialReply.left(end)).trimmed();
        self->FPartialReply.remove(0, end + 1);
        if (!line.isEmpty())
            self->AddReplyLine(line);
    }
    return 0;
}

void TCurlHandle::AddReplyLine(const QString& ALine)
{
    FReplies << ALine;
    if (FReplies.size() > 50)
        FReplies.removeFirst();
    if (!OnReply)
        return;
    try {
        OnReply(ALine);
    } catch (...) {
        // nothing may pass through curl
    }
}

void ApplyCertificateSettings(TCurlHandle& AHandle)
{
    AHandle.SetOpt(CURLOPT_SSL_VERIFYPEER, 1L);
    AHandle.SetOpt(CURLOPT_SSL_VERIFYHOST, 2L);
    AHandle.SetOpt(CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    const QByteArray caFile = platform::ProductSetting(QStringLiteral("CACertificateFile"), QString()).toLocal8Bit();
    if (!caFile.isEmpty())
        curl_easy_setopt(AHandle.Get(), CURLOPT_CAINFO, caFile.constData());  // curl copies the text
}

}  // namespace vk
