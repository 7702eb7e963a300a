#include "uKestrelServiceSwitches.h"

#include "uKestrelDatabase.h"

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
    "  -SILENT       with -INSTALL or -UNINSTALL only: prints nothing\n"
    "  -loglevel=N   0 (errors and warnings only) to 9 (everything)\n"
    "  -help, --help this text; --version the program's version\n"
    "  A switch may begin with -, -- or /; its value follows = or :.\n";

namespace {

// The command line read against the service's switches and rules.
vk::TSwitches ServiceSwitches(const QStringList& AArgs)
{
    using Spec = vk::TSwitchSpec;
    vk::TSwitches switches(AArgs, {{"console"}, {"runonce"}, {"install"}, {"uninstall"}, {"silent"}, {"debug"},
                                   {"database", Spec::NeedsValue}});
    if (switches.CountGiven({"console", "runonce", "install", "uninstall"}) > 1)
        switches.Refuse(QStringLiteral("-console, -runonce, -INSTALL and -UNINSTALL exclude each other"));
    // Only -INSTALL and -UNINSTALL print what they did: -SILENT alone would
    // start the service in the foreground and be taken for an installation.
    if (switches.Given("silent") && !switches.Given("install") && !switches.Given("uninstall"))
        switches.Refuse(QStringLiteral("-SILENT goes with -INSTALL or -UNINSTALL only"));
    return switches;
}

}  // namespace

std::optional<int> CheckServiceSwitches(const QStringList& AArgs, const char* AVersionText)
{
    const vk::TSwitches switches = ServiceSwitches(AArgs);
    if (const std::optional<int> answered = vk::AnswerSwitches(switches, "KestrelRPro9Service", ServiceUsage, AVersionText))
        return answered;
    if (switches.Given("console") && !vk::DisplayAvailable()) {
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
    const vk::TSwitches switches = ServiceSwitches(AArgs);
    TServiceRunOptions options;
    if (switches.Given("install"))
        options.Mode = TMode::Install;
    else if (switches.Given("uninstall"))
        options.Mode = TMode::Uninstall;
    else if (switches.Given("runonce"))
        options.Mode = TMode::RunOnce;
    else if (switches.Given("console"))
        options.Mode = TMode::Console;
    options.Silent = switches.Given("silent");
    options.Debug = switches.Given("debug");
    options.DatabaseFile = DatabaseSwitchFile(switches);
    options.Log = switches.Log();
    return options;
}

}  // namespace kestrel
