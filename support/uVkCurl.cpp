#include "uVkCurl.h"

#include "uVkRegistry.h"
#include "uVkLogging.h"

#include <mutex>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace vk {

namespace {
std::once_flag CurlInitOnce;

// The library is set up once per process; a failure is told by every handle.
CURLcode GlobalInit()
{
    static CURLcode code = CURLE_OK;
    std::call_once(CurlInitOnce, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return code;
}

TCurlEasyPtr NewEasyHandle()
{
    RequireCurlOk(GlobalInit(), QStringLiteral("set up the network transfer library"));
    TCurlEasyPtr handle(curl_easy_init());
    if (!handle)
        throw ETransferSetupError(QStringLiteral("Unable to create a network transfer handle"));
    return handle;
}
}  // namespace

void RequireCurlOk(CURLcode ACode, const QString& AWhat)
{
    if (ACode != CURLE_OK)
        throw ETransferSetupError(QStringLiteral("Unable to %1: %2").arg(AWhat, QString::fromUtf8(curl_easy_strerror(ACode))));
}

void AppendToSlist(TCurlSlistPtr& AList, const QByteArray& ALine)
{
    // On failure curl returns no list and leaves the old one alone.
    curl_slist* longer = curl_slist_append(AList.get(), ALine.constData());
    if (!longer)
        throw ETransferSetupError(QStringLiteral("Unable to build a command list for the transfer: out of memory"));
    (void)AList.release();
    AList.reset(longer);
}

TCurlHandle::TCurlHandle() : FCurl(NewEasyHandle()) { Prepare(); }

// The handle goes first: closing its connections reaches SocketClosing.
TCurlHandle::~TCurlHandle() { FCurl.reset(); }

void TCurlHandle::RaiseOptionRefused(CURLoption AOption, CURLcode ACode, const char* APurpose)
{
    const curl_easyoption* option = curl_easy_option_by_id(AOption);
    const QString name = option ? QString::fromLatin1(option->name) : QString::number(int(AOption));
    const QString reason = QString::fromUtf8(curl_easy_strerror(ACode));
    if (APurpose)
        throw ETransferSetupError(QStringLiteral("Unable to %1 (transfer option %2): %3; the transfer was not started")
                                      .arg(QString::fromUtf8(APurpose), name, reason));
    throw ETransferSetupError(QStringLiteral("Unable to set the transfer option %1: %2; the transfer was not started").arg(name, reason));
}

void TCurlHandle::Prepare()
{
    RequireOpt(CURLOPT_ERRORBUFFER, FErrorBuffer);
    RequireOpt(CURLOPT_DEBUGFUNCTION, &TCurlHandle::Debug);
    RequireOpt(CURLOPT_DEBUGDATA, this);
    RequireOpt(CURLOPT_VERBOSE, 1L);  // feeds Debug, which keeps only the replies
    RequireOpt(CURLOPT_NOSIGNAL, 1L);
    RequireOpt(CURLOPT_XFERINFOFUNCTION, &TCurlHandle::Progress);
    RequireOpt(CURLOPT_XFERINFODATA, this);
    RequireOpt(CURLOPT_NOPROGRESS, 0L);  // feeds Progress, which asks AbortRequested
    RequireOpt(CURLOPT_SOCKOPTFUNCTION, &TCurlHandle::SocketOpened);
    RequireOpt(CURLOPT_SOCKOPTDATA, this);
    RequireOpt(CURLOPT_CLOSESOCKETFUNCTION, &TCurlHandle::SocketClosing);
    RequireOpt(CURLOPT_CLOSESOCKETDATA, this);
}

int TCurlHandle::SocketOpened(void* AThis, curl_socket_t ASocket, curlsocktype)
{
    static_cast<TCurlHandle*>(AThis)->FSockets.insert(ASocket);
    return CURL_SOCKOPT_OK;
}

int TCurlHandle::SocketClosing(void* AThis, curl_socket_t ASocket)
{
    static_cast<TCurlHandle*>(AThis)->FSockets.erase(ASocket);
#ifdef _WIN32
    return closesocket(ASocket);
#else
    return ::close(ASocket);
#endif
}

void TCurlHandle::CutConnections()
{
    for (const curl_socket_t socket : FSockets) {
#ifdef _WIN32
        ::shutdown(socket, SD_BOTH);
#else
        ::shutdown(socket, SHUT_RDWR);
#endif
    }
}

void TCurlHandle::Reset()
{
    FCurl.reset();  // closes the connections first
    FCurl = NewEasyHandle();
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
    return curl_easy_perform(FCurl.get());
}

int TCurlHandle::Progress(void* AThis, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* self = static_cast<TCurlHandle*>(AThis);
    try {
        self->FAborted = IsAbortRequested(self->AbortRequested);
    } catch (...) {
        self->FAborted = true;  // nothing may pass through curl; a predicate that fails stops the transfer
    }
    // A stop must not wait for the server: without the cut, curl would send
    // an FTP QUIT and wait up to the response time-out for its answer.
    if (self->FAborted)
        self->CutConnections();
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
    return curl_easy_getinfo(FCurl.get(), CURLINFO_RESPONSE_CODE, &code) == CURLE_OK ? code : 0;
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
    // Nothing may pass through curl: a failing handler is logged, and the
    // transfer goes on.
    try {
        OnReply(ALine);
    } catch (const std::exception& e) {
        LogSwallowed("TCurlHandle", "passing on a reply line of the server", e);
    } catch (...) {
        LogSwallowedUnknown("TCurlHandle", "passing on a reply line of the server");
    }
}

namespace {
size_t CollectBody(char* AData, size_t ASize, size_t ACount, void* ABody)
{
    static_cast<QByteArray*>(ABody)->append(AData, qsizetype(ASize * ACount));
    return ASize * ACount;
}
}  // namespace

THttpAnswer HttpGet(const QString& AUrl, long AConnectTimeoutMs, long ATimeoutMs)
{
    TCurlHandle http;
    const QByteArray url = AUrl.toUtf8();
    THttpAnswer answer;
    http.RequireOpt(CURLOPT_URL, url.constData());
    http.RequireOpt(CURLOPT_HTTPGET, 1L);
    http.RequireOpt(CURLOPT_PROTOCOLS_STR, "http,https", "allow only HTTP and HTTPS");
    http.RequireOpt(CURLOPT_CONNECTTIMEOUT_MS, AConnectTimeoutMs);
    http.RequireOpt(CURLOPT_TIMEOUT_MS, ATimeoutMs);
    http.RequireOpt(CURLOPT_WRITEFUNCTION, &CollectBody);
    http.RequireOpt(CURLOPT_WRITEDATA, &answer.Body);
    if (AUrl.startsWith(QLatin1String("https:"), Qt::CaseInsensitive))
        ApplyCertificateSettings(http);
    const CURLcode code = http.Perform();
    if (code != CURLE_OK)
        throw EHttpError(QStringLiteral("No answer from %1: %2").arg(AUrl, http.ErrorText(code)));
    answer.StatusCode = http.ResponseCode();
    // The status line of the final answer (after any "100 Continue").
    for (auto it = http.Replies().crbegin(); it != http.Replies().crend(); ++it)
        if (it->startsWith(QLatin1String("HTTP/"))) {
            answer.StatusLine = *it;
            break;
        }
    return answer;
}

void ApplyCertificateSettings(TCurlHandle& AHandle)
{
    AHandle.RequireOpt(CURLOPT_SSL_VERIFYPEER, 1L, "turn on the check of the server's certificate");
    AHandle.RequireOpt(CURLOPT_SSL_VERIFYHOST, 2L, "turn on the check of the server's name in its certificate");
    AHandle.RequireOpt(CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2), "require TLS 1.2 or newer");
    const QByteArray caFile = platform::ProductSetting(QStringLiteral("CACertificateFile"), QString()).toLocal8Bit();
    if (!caFile.isEmpty())  // curl copies the text
        AHandle.RequireOpt(CURLOPT_CAINFO, caFile.constData(), "trust the certificates of \"CACertificateFile\"");
}

}  // namespace vk
