#include "uKestrelServiceSwitches.h"

#include "uKestrelDatabase.h"

#include "uVkLogging.h"
#include "uVkSwitches.h"

#include <cstdio>

namespace kestrel {

const char* const ServiceUsage =
    "Usage: KestrelRPro9Service [-console | -runonce | -INSTALL [-SILENT] | -UNINSTALL [-SILENT]]\n"
    "                           [-debug] [-database=FILE] [-loglevel=N] [-logmachine=Y|N] [-tracelogdir=DIR]\n"
    "  (no switch)   service mode: runs in the foreground until SIGTERM or SIGINT (systemd)\n"
    "  -console      the same logic with a small window (needs a display)\n"
    "  -runonce      one run now, then exit: 0 completed, 1 could not start, 2 failed,\n"
    "                3 an upload failed, 4 no usable configuration, 5 another run was\n"
    "                under way for the whole 5 minutes it waited (nothing was done)\n"
    "  -INSTALL      writes the systemd unit KestrelRPro9Connector and the registry values\n"
    "  -UNINSTALL    removes the unit\n"
    "  -help, --help this text; --version the program's version\n";

std::optional<int> CheckServiceSwitches(const QStringList& AArgs, const char* AVersionText)
{
    using Spec = vk::TSwitchSpec;
    QString refused = vk::RefusedSwitch(AArgs, {{"console"}, {"runonce"}, {"install"}, {"uninstall"}, {"silent"}, {"debug"},
                                                {"database", Spec::NeedsValue}, {"loglevel", Spec::NeedsValue},
                                                {"logmachine", Spec::NeedsValue}, {"tracelogdir", Spec::NeedsValue}});
    int modes = 0;
    for (const char* mode : {"console", "runonce", "install", "uninstall"})
        modes += vk::FindCmdLineSwitch(AArgs, QLatin1String(mode)) ? 1 : 0;
    if (refused.isEmpty() && modes > 1)
        refused = QStringLiteral("-console, -runonce, -INSTALL and -UNINSTALL exclude each other");
    if (const std::optional<int> answered = vk::AnswerSwitches(AArgs, refused, "KestrelRPro9Service", ServiceUsage, AVersionText))
        return answered;
    if (vk::FindCmdLineSwitch(AArgs, QStringLiteral("console")) && !vk::DisplayAvailable()) {
        std::fputs("KestrelRPro9Service: there is no display for -console; run the service without it "
                   "(service mode) or -runonce\n",
                   stderr);
        return 2;
    }
    return std::nullopt;
}

TServiceRunOptions ReadServiceRunOptions(const QStringList& AArgs)
{
    using TMode = TServiceRunOptions::TMode;
    TServiceRunOptions options;
    const auto given = [&AArgs](const char* AName) { return vk::FindCmdLineSwitch(AArgs, QLatin1String(AName)); };
    if (given("install"))
        options.Mode = TMode::Install;
    else if (given("uninstall"))
        options.Mode = TMode::Uninstall;
    else if (given("runonce"))
        options.Mode = TMode::RunOnce;
    else if (given("console"))
        options.Mode = TMode::Console;
    options.Silent = given("silent");
    options.Debug = given("debug");
    options.DatabaseFile = DatabaseSwitchFile(AArgs);
    return options;
}

QStringList GivenArguments(int argc, char* argv[])
{
    QStringList given;
    for (int i = 1; i < argc; ++i)
        given << QString::fromLocal8Bit(argv[i]);
    return given;
}

}  // namespace kestrel
