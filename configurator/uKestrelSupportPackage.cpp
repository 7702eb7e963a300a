#include "uKestrelSupportPackage.h"

#include "uKestrelConfigCommandLine.h"
#include "uKestrelFTP.h"
#include "uKestrelConfigStore.h"
#include "uVkLogging.h"
#include "uVkNotifySupport.h"
#include "uVkZip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kestrel {

using vk::AppLog;
using vk::LogType::Info;

namespace {

const char* const Area = "TransmitConfigurationToSupport";
constexpr int MaxIdentifierLength = 64;

const QString Uploaded = QStringLiteral("Configuration uploaded to NRV Support");
const QString ZipFailed = QStringLiteral("Unable to zip up configuration file");
const QString ConnectFailed = QStringLiteral("Unable to connect to NRV Support");
const QString UploadFailed = QStringLiteral("Unable to upload configuration: ");

// A step of the package that failed, with the outcome told to the operator.
class EPackageStepFailed : public vk::Exception {
public:
    using vk::Exception::Exception;
};

[[noreturn]] void Fail(const QString& AHeadline, const QString& AReason)
{
    throw EPackageStepFailed(AReason.isEmpty() ? AHeadline : AHeadline + QStringLiteral(": ") + AReason);
}

// A file, directory or link of that name is there (a dangling link, too).
bool PathTaken(const QString& APath)
{
    const QFileInfo info(APath);
    return info.exists() || info.isSymLink();
}

QString SystemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Makes ADir a directory that only this user can enter: created owner-only,
// or, when it is there, a real directory (no link) of this user, whose
// permissions are then narrowed to the owner's. False with the reason otherwise.
bool MakePrivateDir(const QString& ADir, QString& AReason)
{
#ifdef _WIN32
    // TEMP is the user's own directory on Windows.
    if (!QDir().mkpath(ADir)) {
        AReason = QStringLiteral("the directory %1 cannot be created").arg(ADir);
        return false;
    }
    return true;
#else
    const QByteArray path = QFile::encodeName(ADir);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        AReason = QStringLiteral("the directory %1 cannot be created: %2").arg(ADir, SystemError());
        return false;
    }
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0) {
        AReason = QStringLiteral("the directory %1 cannot be examined: %2").arg(ADir, SystemError());
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        AReason = QStringLiteral("%1 is not a directory of its own (a link or a file has its name)").arg(ADir);
        return false;
    }
    if (info.st_uid != ::geteuid()) {
        AReason = QStringLiteral("the directory %1 belongs to another user").arg(ADir);
        return false;
    }
    if ((info.st_mode & 0777) != 0700 && ::chmod(path.constData(), 0700) != 0) {
        AReason = QStringLiteral("the directory %1 cannot be made private: %2").arg(ADir, SystemError());
        return false;
    }
    return true;
#endif
}

// Zips the configuration file and the reports that exist into AArchive,
// readable by its owner only. AMade tells whether an archive was begun there.
void ZipPackage(const QString& AArchive, bool& AMade)
{
    const QString config = ConfigFilePath();
    if (!QFileInfo(config).isFile())
        Fail(ZipFailed, QStringLiteral("there is no configuration file %1").arg(config));
    vk::TVkSystemZip zip(AArchive, vk::AppLogger());
    if (!zip.NewZip(AArchive))
        Fail(ZipFailed, QStringLiteral("the old archive %1 is still there").arg(AArchive));
    AMade = true;
    zip.AppendFiles(config, 0);
    for (const char* report : {EnvironmentReportName, TestsReportName}) {
        const QString path = vk::ProgramDir() + QLatin1String(report);
        if (QFileInfo(path).isFile())
            zip.AppendFiles(path, 0);
    }
    zip.CloseZip();
    if (!QFileInfo(AArchive).isFile())
        Fail(ZipFailed, QString());
    if (!QFile::setPermissions(AArchive, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        Fail(ZipFailed, QStringLiteral("the archive %1 cannot be made readable by its owner only").arg(AArchive));
}

// Uploads AArchive under its own name to the support FTP account.
void UploadPackage(const TConnectorSettings& ASettings, const QString& AArchive, const std::function<void(const QString&)>& AStep)
{
    const vk::THostPort server = vk::SupportFtpHost();
    TKestrelEndPoint endPoint;
    endPoint.HostText = vk::UrlHost(server.Host) + QLatin1Char(':') + QString::number(server.Port);
    endPoint.Username = ASettings.NrvFtpUserName;
    endPoint.Password = ASettings.NrvFtpPassword;
    TKestrelFTP ftp(endPoint);
    ftp.OnStatus = LogFtpStatusLine;
    AStep(QStringLiteral("Connecting to NRV Support FTP server"));
    try {
        ftp.Connect();
    } catch (const std::exception& e) {
        vk::AppLogExc(e, QStringLiteral("%1 while connecting to the support FTP server").arg(QLatin1String(Area)));
        Fail(ConnectFailed, vk::ExceptionMessage(e));
    }
    if (!ftp.Connected())
        Fail(ConnectFailed, QString());
    try {
        const QString directory = ASettings.FtpDirectory.trimmed();
        if (!directory.isEmpty())
            ftp.ChangeDir(directory);
        AStep(QStringLiteral("Transmitting reports and configuration"));
        QFile archive(AArchive);
        if (!archive.open(QIODevice::ReadOnly))
            throw vk::Exception(QStringLiteral("Unable to read %1: %2").arg(AArchive, archive.errorString()));
        ftp.Put(archive, QFileInfo(AArchive).fileName());
        ftp.Disconnect();
    } catch (const std::exception& e) {
        vk::AppLogExc(e, QStringLiteral("%1 while uploading the package").arg(QLatin1String(Area)));
        throw EPackageStepFailed(UploadFailed + vk::ExceptionMessage(e));
    }
}

// Removes the archive made and, when nothing else is in it, the private directory.
void RemovePackage(const QString& AArchive, const QString& ADir)
{
    if (PathTaken(AArchive) && !QFile::remove(AArchive))
        AppLog(0, QStringLiteral("The support package %1 could not be removed").arg(AArchive), vk::LogType::Warning, Area);
    QDir().rmdir(ADir);  // fails, as it should, while something else is in it
}

}  // namespace

QString FileNameSafe(const QString& AText)
{
    QString safe;
    for (const QChar c : AText.trimmed().left(MaxIdentifierLength)) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') || c == QLatin1Char('_') ||
                           (c == QLatin1Char('.') && !safe.isEmpty());
        safe += plain ? c : QLatin1Char('_');
    }
    return safe;
}

QString SupportPackageIdentifier(const TConnectorSettings& ASettings) { return FileNameSafe(SupportClientID(ASettings)); }

QString SupportPackageDir()
{
    const QString temp = qEnvironmentVariable("TEMP");
    const QString base = QDir::cleanPath(temp.isEmpty() ? QDir::tempPath() : temp);
#ifdef _WIN32
    return base + QStringLiteral("/KestrelRPro9Support");
#else
    // One directory per user: a shared /tmp holds those of every user.
    return base + QStringLiteral("/KestrelRPro9Support-%1").arg(::geteuid());
#endif
}

QString SupportPackagePath(const QString& AIdentifier)
{
    return SupportPackageDir() + QLatin1Char('/') + AIdentifier + QStringLiteral("_KESTRELV9.zip");
}

TSupportPackageOutcome SendSupportPackage(const TConnectorSettings& ASettings, const std::function<void(const QString&)>& AStep)
{
    vk::AppLogEnter(1, Area);
    auto step = [&AStep](const QString& AText) {
        AppLog(5, AText, Info, Area);
        if (AStep)
            AStep(AText);
    };
    TSupportPackageOutcome outcome;
    QString archive;
    bool made = false;  // the archive is this run's: removed at the end
    try {
        const QString identifier = SupportPackageIdentifier(ASettings);
        if (identifier.isEmpty())
            Fail(ZipFailed, QStringLiteral("this installation has no support identifier"));
        step(QStringLiteral("Generating environment report"));
        step(QStringLiteral("Running tests"));
        QString reason;
        if (!MakePrivateDir(SupportPackageDir(), reason))
            Fail(ZipFailed, reason);
        archive = SupportPackagePath(identifier);
        // An archive left by an earlier run is never sent again.
        if (PathTaken(archive) && !QFile::remove(archive))
            Fail(ZipFailed, QStringLiteral("the old archive %1 cannot be deleted").arg(archive));
        step(QStringLiteral("Zipping up reports and configuration"));
        try {
            ZipPackage(archive, made);
        } catch (const EPackageStepFailed&) {
            throw;
        } catch (const std::exception& e) {
            vk::AppLogExc(e, QStringLiteral("%1 while zipping the package").arg(QLatin1String(Area)));
            Fail(ZipFailed, vk::ExceptionMessage(e));
        }
        UploadPackage(ASettings, archive, step);
        outcome = {true, Uploaded};
        AppLog(0, Uploaded + QStringLiteral(": ") + QFileInfo(archive).fileName(), Info, Area);
    } catch (const EPackageStepFailed& e) {
        outcome = {false, e.Message()};
        vk::AppLogErr(outcome.Message, Area);
    } catch (const std::exception& e) {
        outcome = {false, UploadFailed + vk::ExceptionMessage(e)};
        vk::AppLogExc(e, Area);
    }
    if (made)
        RemovePackage(archive, SupportPackageDir());
    vk::AppLogExit(1, Area);
    return outcome;
}

bool HasSupportPackageSwitch(const vk::TSwitches& ASwitches) { return ASwitches.Given("support-package"); }

int RunSupportPackageSwitch(TConfigStore& AStore, const vk::TSwitches& ASwitches, QTextStream& AOut, QTextStream& AErr)
{
    if (HasConfigCommand(ASwitches)) {
        AErr << "Refused: -support-package runs on its own, without -show, -set, -stores or -vendors\n";
        return ConfigCommandRefused;
    }
    const QFileInfo config(ConfigFilePath());
    if (!AStore.LoadConfig() && config.exists() && config.size() > 0) {
        AOut << ZipFailed << ": the configuration file \"" << config.filePath() << "\" could not be read; see the log in "
             << vk::LogDir() << "\n";
        return ConfigCommandFailed;
    }
    const TSupportPackageOutcome outcome = SendSupportPackage(AStore.Settings(), {});
    AOut << outcome.Message << "\n";
    AOut.flush();
    return outcome.Sent ? ConfigCommandOk : ConfigCommandFailed;
}

}  // namespace kestrel
