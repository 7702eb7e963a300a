#include "uVkCurl.h"

#include <gtest/gtest.h>

using namespace vk;

namespace {

// An option curl refuses stops the transfer before it starts, with a message
// naming the option, what it was for and curl's reason.
TEST(TransferSetup, ARefusedOptionRaisesWithItsNameAndReason)
{
    TCurlHandle handle;
    EXPECT_EQ(handle.SetOpt(CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2)), CURLE_OK);
    EXPECT_NO_THROW(handle.RequireOpt(CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2), "require TLS 1.2 or newer"));

    struct {
        const char* Purpose;
        const char* Message;
    } const cases[] = {
        {"require TLS 1.2 or newer",
         "Unable to require TLS 1.2 or newer (transfer option SSLVERSION): A libcurl function was given a bad argument; "
         "the transfer was not started"},
        {nullptr, "Unable to set the transfer option SSLVERSION: A libcurl function was given a bad argument; the transfer was not started"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Purpose ? c.Purpose : "(no purpose)");
        try {
            handle.RequireOpt(CURLOPT_SSLVERSION, 999L, c.Purpose);
            ADD_FAILURE() << "the option was taken";
        } catch (const ETransferSetupError& e) {
            EXPECT_EQ(e.Message(), QLatin1String(c.Message));
        }
    }
}

}  // namespace
