#include "TestSupport.h"
#include "uVkLogging.h"
#include "uVkSwitches.h"

#include <optional>

using namespace testsupport;
using namespace vk;

namespace {

// One reading for every form a switch may take: "-", "--" and "/", any case,
// "=" or ":"; the log switches refused outside their range instead of dropped.
TEST(Switches, EveryFormOfASwitchIsReadAlikeAndABadOneIsRefusedWithItsReason)
{
    struct Case {
        QStringList Args;
        const char* Refused;  // a part of the reason; empty: accepted
        std::optional<int> Level;
    };
    const Case cases[] = {
        {{"/loglevel=9"}, "", 9},
        {{"-LOGLEVEL:9"}, "", 9},
        {{"--loglevel=9"}, "", 9},
        {{"-loglevel= 7 "}, "", 7},
        {{"-loglevel=0"}, "", 0},
        {{"/loglevel=4", "/loglevel=5"}, "", 4},
        {{"--RunOnce"}, "", std::nullopt},
        {{"loglevel=9"}, "\"loglevel=9\" is not a switch", std::nullopt},
        {{"-loglevel"}, "-loglevel needs a value", std::nullopt},
        {{"-loglevel="}, "-loglevel needs a value", std::nullopt},
        {{"-loglevelx=3"}, "unknown switch \"-loglevelx=3\"", std::nullopt},
        {{"-loglevel=a=b"}, "\"-loglevel=a=b\": the log level is a whole number from 0 to 9", std::nullopt},
        {{"-loglevel=abc"}, "the log level is a whole number from 0 to 9", std::nullopt},
        {{"-loglevel=-5"}, "the log level is a whole number from 0 to 9", std::nullopt},
        {{"--loglevel=10"}, "the log level is a whole number from 0 to 9", std::nullopt},
        {{"-loglevel=99999999999"}, "the log level is a whole number from 0 to 9", std::nullopt},
        {{"-runonce=now"}, "\"-runonce=now\": -runonce takes no value", std::nullopt},
        {{"-set="}, "-set needs a value", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        const TSwitches switches(c.Args, {{"runonce"}, {"set", TSwitchSpec::NeedsValue}});
        if (*c.Refused == 0) {
            EXPECT_TRUE(switches.Refused().isEmpty()) << switches.Refused().toStdString();
        } else {
            EXPECT_TRUE(switches.Refused().contains(QLatin1String(c.Refused))) << switches.Refused().toStdString();
        }
        EXPECT_EQ(switches.Log().Level, c.Level);
    }
    const TSwitches given({"--RUNONCE", "-set=a=1", "--SET:b=2", "/set=c=3", "/tracelogdir=C:\\temp"},
                          {{"runonce"}, {"set", TSwitchSpec::NeedsValue}});
    EXPECT_TRUE(given.Refused().isEmpty()) << given.Refused().toStdString();
    EXPECT_TRUE(given.Given("runonce"));
    EXPECT_EQ(given.Values("set"), (QStringList{"a=1", "b=2", "c=3"}));
    EXPECT_EQ(given.Log().TraceLogDir, QStringLiteral("C:\\temp"));
    EXPECT_FALSE(given.Log().MachineInfo.has_value());
}

class SwitchesToTheLogger : public ProgramDirFixture {};

// The logger takes its level, the machine facts and the trace directory from
// what the command line read.
TEST_F(SwitchesToTheLogger, TheLoggerTakesWhatTheSwitchesRead)
{
    ApplyLogSwitches(TSwitches({"-loglevel=0"}, {}).Log());
    StartAppLogging(QStringLiteral("UnitTest"), false);
    SetAppLogLevel(9);
    EXPECT_FALSE(AppLogger()->LoggingEnabled());
    EndAppLogging();

    ApplyLogSwitches(TSwitches({"/logmachine=yes"}, {}).Log());
    EXPECT_FALSE(LogMachineInfo.load());
    ApplyLogSwitches(TSwitches({"/LOGMACHINE:Y", "-tracelogdir=  /tmp/x  "}, {}).Log());
    EXPECT_TRUE(LogMachineInfo.load());
    EXPECT_EQ(TraceLogDir(), QStringLiteral("/tmp/x"));
    LogMachineInfo = false;

    ApplyLogSwitches(TSwitches({"--loglevel= 7 "}, {}).Log());
    StartAppLogging(QStringLiteral("UnitTest"), false);
    EXPECT_EQ(GetAppLogLevel(), 7);
    EXPECT_TRUE(AppLogger()->LoggingEnabled());
}

}  // namespace
