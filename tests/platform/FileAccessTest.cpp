// The files that hold secrets (the configuration file through SaveFileWhole,
// the registry file) and the systemd unit of the service.

#include "TestSupport.h"
#include "uVkFileAccess.h"
#include "uVkRegistry.h"
#include "uVkSafeFile.h"
#include "uVkServiceHost.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;
using namespace vk::platform;

namespace {

// Runs with the file-creation mask 0: access rights that a file gets must come
// from the code, not from the mask a test happens to inherit.
class SecretFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FSavedMask = ::umask(0);
        FSavedRegistry = qgetenv(RegistryFileVariable);
    }
    void TearDown() override
    {
        ::umask(FSavedMask);
        qputenv(RegistryFileVariable, FSavedRegistry);
    }
    static struct stat StatOf(const QString& APath)
    {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(APath).constData(), &st), 0) << APath.toStdString();
        return st;
    }

    // The two ways a secret reaches the disk; each writes AValue into APath.
    struct TWriter {
        const char* Name;
        std::function<void(const QString& APath, const QString& AValue)> Write;
        std::function<QString(const QString& APath)> Read;
    };
    const TWriter FWriters[2] = {
        {"whole-file save", [](const QString& APath, const QString& AValue) { vk::SaveFileWhole(APath, AValue.toUtf8()); },
         [](const QString& APath) { return QString::fromUtf8(ReadBytes(APath)); }},
        {"registry file",
         [](const QString& APath, const QString& AValue) {
             qputenv(RegistryFileVariable, APath.toLocal8Bit());
             RegistryWriteString(QString::fromLatin1(ProductSettingsKey), QStringLiteral("DatabasePassword"), AValue);
         },
         [](const QString& APath) {
             qputenv(RegistryFileVariable, APath.toLocal8Bit());
             return ProductSetting(QStringLiteral("DatabasePassword"), QString());
         }},
    };

    QTemporaryDir FDir;
    mode_t FSavedMask = 0;
    QByteArray FSavedRegistry;
};

TEST_F(SecretFiles, ANewFileIsReadableByItsOwnerOrAlsoTheGroupOfASetGroupIdDirectory)
{
    for (const TWriter& writer : FWriters) {
        SCOPED_TRACE(writer.Name);
        struct {
            const char* Name;
            mode_t DirectoryMode;
            mode_t FileMode;
        } const cases[] = {
            {"plain directory", 0755, 0600},
            {"set-group-ID directory", 02770, 0640},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.Name);
            const QString dir = FDir.filePath(QString::fromLatin1(writer.Name) + QLatin1Char('-') + QString::fromLatin1(c.Name));
            ASSERT_TRUE(QDir().mkpath(dir));
            // Root can give the directory a group of its own.
            if (::geteuid() == 0) {
                ASSERT_EQ(::chown(QFile::encodeName(dir).constData(), uid_t(-1), 4343), 0);
            }
            ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), c.DirectoryMode), 0);
            const QString path = dir + QStringLiteral("/secret");
            writer.Write(path, QStringLiteral("s3cret"));
            EXPECT_EQ(writer.Read(path), QStringLiteral("s3cret"));
            const struct stat file = StatOf(path);
            EXPECT_EQ(file.st_mode & 07777, c.FileMode);
            EXPECT_EQ(file.st_uid, ::geteuid());
            // A set-group-ID directory hands its group down; a plain one does not.
            EXPECT_EQ(file.st_gid, (c.DirectoryMode & S_ISGID) ? StatOf(dir).st_gid : ::getegid());
            EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary file is left";
        }
    }
}

TEST_F(SecretFiles, AReplacedFileKeepsItsOwnerGroupAndMode)
{
    // Only root may give a file to another account; others keep their own.
    const bool root = ::geteuid() == 0;
    const uid_t owner = root ? 4242 : ::geteuid();
    const gid_t group = root ? 4343 : ::getegid();
    for (const TWriter& writer : FWriters) {
        SCOPED_TRACE(writer.Name);
        for (const mode_t mode : {mode_t(0640), mode_t(0660), mode_t(0600)}) {
            SCOPED_TRACE(mode);
            const QString path = FDir.filePath(QStringLiteral("%1-%2").arg(QString::fromLatin1(writer.Name)).arg(mode, 0, 8));
            writer.Write(path, QStringLiteral("first"));
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), owner, group), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
            const ino_t before = StatOf(path).st_ino;
            writer.Write(path, QStringLiteral("second"));
            EXPECT_EQ(writer.Read(path), QStringLiteral("second"));
            const struct stat after = StatOf(path);
            EXPECT_NE(after.st_ino, before) << "the file was replaced, not rewritten in place";
            EXPECT_EQ(after.st_mode & 07777, mode);
            EXPECT_EQ(after.st_uid, owner);
            EXPECT_EQ(after.st_gid, group);
        }
    }
}

// The unit names the account when it exists and runs as root otherwise; it
// is sandboxed either way and keeps the start limit.
TEST(ServiceUnit, RunsSandboxedAsTheAccountWhenItExists)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray savedUnitDir = qgetenv("KESTREL_SYSTEMD_UNIT_DIR");
    qputenv("KESTREL_SYSTEMD_UNIT_DIR", dir.path().toLocal8Bit());
    struct {
        const char* Name;
        QString Account;
        QString ProgramDir;
        QString Named;     // the account the unit names; empty: root
        QString Identity;  // its User= and Group= lines
        QString Home;
    } const cases[] = {
        {"an account that exists", QStringLiteral("root"), QStringLiteral("/opt/kestrel-rpro9/"), QStringLiteral("root"),
         QStringLiteral("User=root\nGroup=root\n"), QStringLiteral("ProtectHome=yes\n")},
        {"no such account", QStringLiteral("no-such-account-kestrel-test"), QStringLiteral("/srv/kestrel 100%/"), QString(),
         QString(), QStringLiteral("ProtectHome=yes\n")},
        {"no account named", QString(), QStringLiteral("/opt/kestrel-rpro9/"), QString(), QString(), QStringLiteral("ProtectHome=yes\n")},
        {"a program directory in a home directory", QStringLiteral("root"), QStringLiteral("/home/admin/kestrel/"),
         QStringLiteral("root"), QStringLiteral("User=root\nGroup=root\n"), QStringLiteral("ProtectHome=read-only\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString exe = c.ProgramDir + QStringLiteral("KestrelRPro9Service");
        EXPECT_EQ(InstallServiceUnit(QStringLiteral("KestrelTest"), QStringLiteral("Kestrel test"), exe, c.ProgramDir, c.Account),
                  c.Named);
        const QString unitPath = dir.filePath(QStringLiteral("KestrelTest.service"));
        const QString unit = ReadText(unitPath);
        const QString escapedDir = QString(c.ProgramDir).replace(QLatin1Char('%'), QStringLiteral("%%"));
        EXPECT_EQ(unit.contains(QStringLiteral("\nUser=")), !c.Named.isEmpty()) << unit.toStdString();
        EXPECT_EQ(unit.contains(QStringLiteral("\nGroup=")), !c.Named.isEmpty()) << unit.toStdString();
        if (!c.Named.isEmpty()) {
            EXPECT_TRUE(unit.contains(c.Identity)) << unit.toStdString();
        }
        for (const QString& line : {
                 QStringLiteral("StartLimitIntervalSec=600\nStartLimitBurst=5\n"),
                 QStringLiteral("ExecStart=\"%1KestrelRPro9Service\"\n").arg(escapedDir),
                 QStringLiteral("WorkingDirectory=%1\n").arg(escapedDir),
                 QStringLiteral("NoNewPrivileges=yes\n"),
                 QStringLiteral("ProtectSystem=strict\n"),
                 QStringLiteral("ReadWritePaths=\"%1\"\n").arg(escapedDir),
                 QStringLiteral("ReadOnlyPaths=\"%1KestrelRPro9Service\" -\"%1KestrelRPro9Configurator\"\n").arg(escapedDir),
                 c.Home,
                 QStringLiteral("PrivateTmp=yes\n"),
                 QStringLiteral("ProtectKernelTunables=yes\n"),
                 QStringLiteral("RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX\n"),
                 QStringLiteral("Type=notify\nNotifyAccess=main\n"),
                 QStringLiteral("\nCapabilityBoundingSet=\n"),
                 QStringLiteral("PrivateDevices=yes\n"),
                 QStringLiteral("ProtectKernelModules=yes\n"),
                 QStringLiteral("ProtectKernelLogs=yes\n"),
                 QStringLiteral("ProtectControlGroups=yes\n"),
                 QStringLiteral("ProtectClock=yes\n"),
                 QStringLiteral("ProtectHostname=yes\n"),
                 QStringLiteral("RestrictNamespaces=yes\n"),
                 QStringLiteral("RestrictRealtime=yes\n"),
                 QStringLiteral("RestrictSUIDSGID=yes\n"),
                 QStringLiteral("LockPersonality=yes\n"),
                 QStringLiteral("MemoryDenyWriteExecute=yes\n"),
                 QStringLiteral("SystemCallArchitectures=native\n"),
                 QStringLiteral("SystemCallFilter=@system-service\n"),
                 QStringLiteral("RemoveIPC=yes\n"),
             })
            EXPECT_TRUE(unit.contains(line)) << line.toStdString() << " missing from\n" << unit.toStdString();
        EXPECT_EQ(QFileInfo(unitPath).permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther), 0);
    }
    qputenv("KESTREL_SYSTEMD_UNIT_DIR", savedUnitDir);
}

// systemd rates the sandbox of the unit at most 2.0 ("OK") on its exposure scale.
TEST(ServiceUnit, SystemdRatesItsExposureAtMostTwo)
{
    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    ASSERT_FALSE(analyze.isEmpty()) << "systemd-analyze is missing (scripts/install-deps.sh installs systemd)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray savedUnitDir = qgetenv("KESTREL_SYSTEMD_UNIT_DIR");
    qputenv("KESTREL_SYSTEMD_UNIT_DIR", dir.path().toLocal8Bit());
    InstallServiceUnit(QStringLiteral("KestrelTest"), QStringLiteral("Kestrel test"), QStringLiteral("/opt/kestrel-rpro9/KestrelRPro9Service"),
                       QStringLiteral("/opt/kestrel-rpro9/"), QStringLiteral("root"));
    qputenv("KESTREL_SYSTEMD_UNIT_DIR", savedUnitDir);
    QProcess process;
    process.start(analyze, {QStringLiteral("security"), QStringLiteral("--offline=true"), QStringLiteral("--no-pager"),
                            dir.filePath(QStringLiteral("KestrelTest.service"))});
    ASSERT_TRUE(process.waitForFinished(60000));
    const QString output = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    const QRegularExpressionMatch level =
        QRegularExpression(QStringLiteral(R"(Overall exposure level for KestrelTest\.service: (\d+\.\d))")).match(output);
    ASSERT_TRUE(level.hasMatch()) << output.toStdString();
    EXPECT_LE(level.captured(1).toDouble(), 2.0) << output.toStdString();
}

}  // namespace
