#pragma once
// A libcurl easy handle with what every transfer of the programs needs: the
// library initialised once per process, an error buffer, and the server's
// reply lines (FTP and SMTP replies, HTTP status lines) kept for error reports,
// and a transfer that can be stopped while it waits for the server.

#include "VkTransfer.h"
#include "uVkExcept.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <curl/curl.h>

#include <functional>

namespace vk {

class TCurlHandle {
public:
    TCurlHandle();
    ~TCurlHandle();
    TCurlHandle(const TCurlHandle&) = delete;
    TCurlHandle& operator=(const TCurlHandle&) = delete;

    CURL* Get() const { return FCurl; }
    template <typename T>
    void SetOpt(CURLoption AOption, T AValue)
    {
        curl_easy_setopt(FCurl, AOption, AValue);
    }
    // Performs the transfer; returns curl's code (the reply lines are kept).
    CURLcode Perform();
    // Closes every connection of the handle (an FTP server gets its QUIT) and
    // starts afresh with no options set (AbortRequested and OnReply stay).
    void Reset();

    // Asked about once a second while a transfer runs, also while the server
    // is silent; true ends the transfer with CURLE_ABORTED_BY_CALLBACK.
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
    void Prepare();
    static int Debug(CURL*, curl_infotype AType, char* AData, size_t ASize, void* AThis);
    static int Progress(void* AThis, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    void AddReplyLine(const QString& ALine);

    CURL* FCurl;
    char FErrorBuffer[CURL_ERROR_SIZE] = {};
    QStringList FReplies;
    QByteArray FPartialReply;
    bool FAborted = false;
};

// Makes every connection of the programs check certificates against the
// system's store, or against the file named by the registry layer's product
// setting "CACertificateFile" when it is set.
void ApplyCertificateSettings(TCurlHandle& AHandle);

}  // namespace vk
