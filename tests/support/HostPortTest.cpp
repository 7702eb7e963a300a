#include "TestSupport.h"
#include "uVkHostPort.h"
#include "uVkNotifySupport.h"

using namespace testsupport;
using namespace vk;

namespace {

TEST(HostPort, NameAndPortOfEveryForm)
{
    constexpr int Default = 2100;
    struct {
        const char* Text;
        const char* Host;
        int Port;
        bool Named;
        bool Invalid;
        const char* Url;  // UrlHost(Host) + ":" + Port
    } const cases[] = {
        {"ftp.example.com", "ftp.example.com", Default, false, false, "ftp.example.com:2100"},
        {"ftp.example.com:2121", "ftp.example.com", 2121, true, false, "ftp.example.com:2121"},
        {"ftp.example.com:1", "ftp.example.com", 1, true, false, "ftp.example.com:1"},
        {"ftp.example.com:65535", "ftp.example.com", 65535, true, false, "ftp.example.com:65535"},
        {"host:", "host", Default, false, true, "host:2100"},
        {"host:0", "host", Default, false, true, "host:2100"},
        {"host:65536", "host", Default, false, true, "host:2100"},
        {"host:99999999999", "host", Default, false, true, "host:2100"},
        {"host:abc", "host", Default, false, true, "host:2100"},
        {"host:21x", "host", Default, false, true, "host:2100"},
        {"host:+21", "host", Default, false, true, "host:2100"},
        {"host: 21", "host", Default, false, true, "host:2100"},
        {"a:b:21", "a:b", 21, true, false, "[a:b]:21"},  // the last colon separates the port
        {"[::1]:2121", "::1", 2121, true, false, "[::1]:2121"},
        {"[::1]", "::1", Default, false, false, "[::1]:2100"},
        {"[fe80::1]:x", "fe80::1", Default, false, true, "[fe80::1]:2100"},
        {"10.0.0.7:990", "10.0.0.7", 990, true, false, "10.0.0.7:990"},
        {"", "", Default, false, false, ":2100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        const THostPort named = ParseHostPort(QLatin1String(c.Text), Default);
        EXPECT_EQ(named.Host, QLatin1String(c.Host));
        EXPECT_EQ(named.Port, c.Port);
        EXPECT_EQ(named.PortNamed, c.Named);
        EXPECT_EQ(named.PortInvalid, c.Invalid);
        EXPECT_EQ(UrlHost(named.Host) + QLatin1Char(':') + QString::number(named.Port), QLatin1String(c.Url));
    }
}

// The support service: "SupportHost" may name the port; else "SupportPort"
// does; else the service's own port.
class SupportServiceHost : public ProgramDirFixture {};

TEST_F(SupportServiceHost, HostSettingNamesThePortBeforeThePortSetting)
{
    struct {
        const char* HostSetting;  // nullptr: not set
        const char* PortSetting;
        const char* Uri;
    } const cases[] = {
        {nullptr, nullptr, "http://support.nrvsoftware.com:21502"},
        {"127.0.0.1", "4000", "http://127.0.0.1:4000"},
        {"127.0.0.1:4100", "4000", "http://127.0.0.1:4100"},
        {"127.0.0.1:4100", nullptr, "http://127.0.0.1:4100"},
        {" support.example.com ", " 4000 ", "http://support.example.com:4000"},
        {"127.0.0.1", "0", "http://127.0.0.1:21502"},
        {"127.0.0.1", "port", "http://127.0.0.1:21502"},
        {"[::1]:4200", "4000", "http://[::1]:4200"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.HostSetting ? c.HostSetting : "(none)");
        for (const auto& [name, value] : {std::pair{"SupportHost", c.HostSetting}, std::pair{"SupportPort", c.PortSetting}}) {
            if (value)
                SetProductSetting(QLatin1String(name), QLatin1String(value));
            else
                RemoveProductSetting(QLatin1String(name));
        }
        EXPECT_EQ(TSupportNotifier(QStringLiteral("KESTRELV9"), QStringLiteral("9.1")).URI(), QLatin1String(c.Uri));
    }
}

}  // namespace

namespace {

// The support FTP account's server: "SupportFtpHost", port 21 unless it names one.
TEST_F(SupportServiceHost, FtpHostSettingNamesServerAndPort)
{
    struct {
        const char* Setting;  // nullptr: not set
        const char* Host;
        int Port;
    } const cases[] = {
        {nullptr, "support.nrvsoftware.com", 21},
        {"  ", "support.nrvsoftware.com", 21},
        {"127.0.0.1:2121", "127.0.0.1", 2121},
        {" ftp.example.com ", "ftp.example.com", 21},
        {"ftp.example.com:0", "ftp.example.com", 21},
        {"[::1]:2121", "::1", 2121},
    };
    SetProductSetting(QStringLiteral("SupportHost"), QStringLiteral("127.0.0.9:4000"));  // the notices' server is another setting
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Setting ? c.Setting : "(none)");
        if (c.Setting)
            SetProductSetting(QStringLiteral("SupportFtpHost"), QLatin1String(c.Setting));
        else
            RemoveProductSetting(QStringLiteral("SupportFtpHost"));
        const THostPort host = SupportFtpHost();
        EXPECT_EQ(host.Host, QLatin1String(c.Host));
        EXPECT_EQ(host.Port, c.Port);
    }
}

}  // namespace
