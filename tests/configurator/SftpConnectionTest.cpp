// "Test FTP" and "Push Last" of the configuration window by SFTP, against
// OpenSSH's sshd and its throw-away account.

#include "configurator/ConfiguratorTestSupport.h"
#include "uKestrelStartUp.h"
#include "RProFixture.h"
#include "support/SshdFixture.h"

#include "fKestrel9Config.h"
#include "fKestrelInventoriesTab.h"
#include "fKestrelAdvancedTab.h"
#include "fKestrelEndPointsTab.h"
#include "uKestrelBatchNames.h"
#include "uKestrelConfigStore.h"
#include "uKestrelRPro9ConnectorSQLs.h"
#include "uVkControlGrid.h"

#include <QCheckBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace kestrel;
using namespace testsupport;

namespace {

class SftpWindow : public SshdFixture {
protected:
    void SetUp() override
    {
        SshdFixture::SetUp();
        ConnectorSettings.FtpHost = QStringLiteral("127.0.0.1:%1").arg(Port);
        ConnectorSettings.FtpUserName = TestUser;
        ConnectorSettings.FtpPassword = Password;
        const QString db = FProgramDir + QStringLiteral("rpro.db");
        MakeFixture(db, "9.30.120", true);
        Database.SetEmbeddedFile(db);
        FWindow = std::make_unique<TfrmKestrelConfig>(Store, Database);
        ShowAndSettle(*FWindow);
        Ui().Tick("cbSFTP", true);
    }
    void TearDown() override
    {
        FWindow.reset();
        SshdFixture::TearDown();
    }
    TWindowDriver Ui() const { return TWindowDriver(*FWindow); }

    TRecordingMessenger FMessages;
    std::unique_ptr<TfrmKestrelConfig> FWindow;
};

// The service puts its batches into the login directory (a directory set is
// only opened): the test file goes there too.
TEST_F(SftpWindow, TestFtpPutsItsFileWhereTheServicePutsBatches)
{
    struct Case {
        const char* name;
        const char* directory;
        bool rightPassword;
        QStringList errors;  // the start of each error box; none: "Success"
    };
    const Case cases[] = {
        {"no directory", "", true, {}},
        {"a directory that exists", " readonly ", true, {}},
        {"a directory that does not exist", "missing", true, {QStringLiteral("Unable to open the directory \"missing\" on the SFTP server")}},
        {"wrong password", "", false,
         {QStringLiteral("Connection failed -- check host name and credentials"), QStringLiteral("Authentication of kestrelsftp failed")}},
    };
    QDir::setCurrent(FProgramDir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(Home + QStringLiteral("/test.txt"));
        FMessages.Shown.clear();
        Ui().Type("edtFTPHost", QStringLiteral("127.0.0.1:%1").arg(Port));
        Ui().Type("edtFTPUsername", TestUser);
        Ui().Type("edtFTPPassword", c.rightPassword ? Password : QStringLiteral("wrong"));
        Ui().Type("edtFTPDirectory", QLatin1String(c.directory));
        ClickAndWait(*FWindow, "btnTestKestrelFTP");
        if (c.errors.isEmpty()) {
            EXPECT_EQ(FMessages.Texts(QStringLiteral("message")), QStringList{QStringLiteral("Success")});
            EXPECT_TRUE(FMessages.Texts(QStringLiteral("error")).isEmpty()) << FMessages.Texts(QStringLiteral("error")).join('\n').toStdString();
            EXPECT_EQ(ReadBytes(Home + QStringLiteral("/test.txt")), QByteArray("This is a test file\r\n"));
        } else {
            const QStringList errors = FMessages.Texts(QStringLiteral("error"));
            ASSERT_EQ(errors.size(), c.errors.size()) << errors.join('\n').toStdString();
            for (qsizetype i = 0; i < errors.size(); ++i)
                EXPECT_TRUE(errors[i].startsWith(c.errors[i])) << errors[i].toStdString();
            EXPECT_FALSE(errors.last().trimmed().isEmpty());
            EXPECT_TRUE(FMessages.Texts(QStringLiteral("message")).isEmpty());
            EXPECT_FALSE(QFile::exists(Home + QStringLiteral("/test.txt")));
        }
    }
    // No fixed test file is left behind anywhere local.
    EXPECT_FALSE(QFile::exists(FProgramDir + QStringLiteral("test.txt")));
    EXPECT_FALSE(Log().contains(Password));
}

TEST_F(SftpWindow, PushLastPutsTheNewestArchivesUnderTheirBatchNames)
{
    QDir().mkpath(BatchArchiveDirectory());
    const QDateTime now = QDateTime::currentDateTime();
    auto archive = [](const QString& AStem, const QDateTime& AWhen, const QByteArray& AContent) {
        WriteBytes(QDir(BatchArchiveDirectory()).filePath(ArchivedBatchFileName(AStem + QStringLiteral(".csv"), AWhen)), AContent);
    };
    archive(QStringLiteral("ABC"), now.addDays(-1), "old,1\r\n");
    archive(QStringLiteral("ABC"), now, "400000000001,5\r\n\xE9,2\r\n");
    ConnectorSettings.ClientIDList = {QStringLiteral("1.1=ABC;"), QStringLiteral("1.3=NONE;")};
    // A directory that cannot be opened changes nothing: batches go to the login directory.
    ConnectorSettings.FtpDirectory = QStringLiteral("missing");
    Ui().Get<TClientIDGrid>("grdClientIDs").Clear();
    FWindow->ReloadStores();
    WaitUntilIdle(*FWindow);
    Ui().Tick("cbUseFTPToUploadFiles", true);
    Ui().Tick("cbUseEmailToUploadFiles", false);
    ClickAndWait(*FWindow, "btnPushLast");
    EXPECT_EQ(ReadBytes(Home + QStringLiteral("/ABC.csv")), QByteArray("400000000001,5\r\n\xE9,2\r\n"));
    EXPECT_FALSE(QFile::exists(Home + QStringLiteral("/NONE.csv")));
    ASSERT_EQ(FMessages.Texts(QStringLiteral("message")).size(), 1) << FMessages.Texts(QStringLiteral("error")).join('\n').toStdString();
    EXPECT_TRUE(FMessages.Texts(QStringLiteral("message"))[0].contains(QStringLiteral("     NONE: no archived batch")));
    EXPECT_EQ(Ui().Text("lblStatus"), QStringLiteral("Transmission complete."));
    EXPECT_TRUE(Log().contains(QStringLiteral("The directory \"missing\" could not be opened on the SFTP server")));
}

}  // namespace
