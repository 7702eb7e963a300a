#pragma once
// A libcurl easy handle with what every transfer of the programs needs: the
// library initialised once per process, an error buffer, and the server's
// reply lines (FTP and SMTP replies, HTTP status lines) kept for error reports,
// and a transfer that can be stopped while it waits for the server.

#include "uVkTransfer.h"
#include "uVkExcept.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <curl/curl.h>

#include <functional>
#include <memory>
#include <set>

namespace vk {

// The transfer library refused to set up a transfer (an option it does not
// take, no memory for a list); the transfer was not started.
class ETransferSetupError : public Exception {
public:
    using Exception::Exception;
};

struct TCurlEasyFree {
    void operator()(CURL* AHandle) const { curl_easy_cleanup(AHandle); }
};
struct TCurlSlistFree {
    void operator()(curl_slist* AList) const { curl_slist_free_all(AList); }
};
struct TCurlMimeFree {
    void operator()(curl_mime* AMime) const { curl_mime_free(AMime); }
};
using TCurlEasyPtr = std::unique_ptr<CURL, TCurlEasyFree>;
using TCurlSlistPtr = std::unique_ptr<curl_slist, TCurlSlistFree>;
using TCurlMimePtr = std::unique_ptr<curl_mime, TCurlMimeFree>;

// Appends one line to AList; raises ETransferSetupError when it cannot (the
// list stays as it was).
void AppendToSlist(TCurlSlistPtr& AList, const QByteArray& ALine);

// Raises ETransferSetupError "Unable to AWhat: <curl's reason>" unless ACode is CURLE_OK.
void RequireCurlOk(CURLcode ACode, const QString& AWhat);

class TCurlHandle {
public:
    TCurlHandle();
    ~TCurlHandle();
    TCurlHandle(const TCurlHandle&) = delete;
    TCurlHandle& operator=(const TCurlHandle&) = delete;

    CURL* Get() const { return FCurl.get(); }
    // Sets one option; the caller looks at curl's answer.
    template <typename T>
    [[nodiscard]] CURLcode SetOpt(CURLoption AOption, T AValue)
    {
        return curl_easy_setopt(FCurl.get(), AOption, AValue);
    }
    // Sets an option the transfer cannot go without. A refusal raises
    // ETransferSetupError naming the option (and APurpose, what the option is
    // for, when given) and curl's reason.
    template <typename T>
    void RequireOpt(CURLoption AOption, T AValue, const char* APurpose = nullptr)
    {
        const CURLcode code = SetOpt(AOption, AValue);
        if (code != CURLE_OK)
            RaiseOptionRefused(AOption, code, APurpose);
    }
    // Performs the transfer; returns curl's code (the reply lines are kept).
    CURLcode Perform();
    // Closes every connection of the handle (an FTP server gets its QUIT) and
    // starts afresh with no options set (AbortRequested and OnReply stay).
    void Reset();

    // Asked about once a second while a transfer runs, also while the server
    // is silent; true ends the transfer with CURLE_ABORTED_BY_CALLBACK and cuts
    // the handle's connections, so that no goodbye (an FTP QUIT) waits for a
    // server that has stopped answering.
    TAbortPredicate AbortRequested;
    // Each reply line of the server, as it arrives.
    std::function<void(const QString&)> OnReply;
    // The last Perform ended because AbortRequested said so.
    bool Aborted() const { return FAborted; }

    // Text for a failed Perform: curl's description and its detail.
    QString ErrorText(CURLcode ACode) const;
    // The server's reply lines since the last Perform began.
    const QStringList& Replies() const { return FReplies; }
    long ResponseCode() const;
    // The last reply line carrying the code of ResponseCode() (the one that
    // failed a command, not the goodbye after it); empty when there is none.
    QString CodeReply() const;

private:
    [[noreturn]] static void RaiseOptionRefused(CURLoption AOption, CURLcode ACode, const char* APurpose);
    void Prepare();
    static int Debug(CURL*, curl_infotype AType, char* AData, size_t ASize, void* AThis);
    static int Progress(void* AThis, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    static int SocketOpened(void* AThis, curl_socket_t ASocket, curlsocktype APurpose);
    static int SocketClosing(void* AThis, curl_socket_t ASocket);
    // Shuts down every open socket of the handle: reads and writes on them
    // fail at once; curl still closes them.
    void CutConnections();
    void AddReplyLine(const QString& ALine);

    TCurlEasyPtr FCurl;
    char FErrorBuffer[CURL_ERROR_SIZE] = {};
    QStringList FReplies;
    QByteArray FPartialReply;
    bool FAborted = false;
    std::set<curl_socket_t> FSockets;  // the sockets curl has open for this handle
};

// The answer to an HTTP GET: the status code, the status line as the server
// sent it ("HTTP/1.1 200 OK") and the body.
struct THttpAnswer {
    long StatusCode = 0;
    QString StatusLine;
    QByteArray Body;
};

// The server could not be reached or did not answer in time.
class EHttpError : public Exception {
public:
    using Exception::Exception;
};

// GETs AUrl (http or https; redirects are not followed), waiting at most
// AConnectTimeoutMs for the connection and ATimeoutMs for the whole answer.
// Any status is returned; a failure to get one raises EHttpError naming the URL.
THttpAnswer HttpGet(const QString& AUrl, long AConnectTimeoutMs, long ATimeoutMs);

// Makes every connection of the programs check certificates against the
// system's store, or against the file named by the registry layer's product
// setting "CACertificateFile" when it is set, and require TLS 1.2 or newer.
// Raises ETransferSetupError when any of it cannot be set: a transfer never
// goes ahead without these checks.
void ApplyCertificateSettings(TCurlHandle& AHandle);

}  // namespace vk
