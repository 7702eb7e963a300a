#include "uKestrelServiceStatus.h"

#include <gtest/gtest.h>

using namespace kestrel;

namespace {

const QDateTime Now(QDate(2026, 3, 5), QTime(14, 0, 12));

// The lines systemctl status shows: what the service does, when it runs next, why the last run did not complete.
TEST(ServiceStatusText, SaysWhatTheServiceDoesAndWhyTheLastRunFailed)
{
    const QDateTime today = Now.addSecs(600);
    const QDateTime tomorrow = Now.addDays(1).addSecs(-3600);
    struct {
        const char* Name;
        QString Actual;
        QString Expected;
    } const cases[] = {
        {"idle", IdleStatusText(today, Now), QStringLiteral("Idle. Next run at 14:10")},
        {"idle until another day", IdleStatusText(tomorrow, Now), QStringLiteral("Idle. Next run at 2026-03-06 13:00")},
        {"no run set", IdleStatusText(QDateTime(), Now), QStringLiteral("Idle. Next run at an unknown time")},
        {"scanning", ScanStatusText(QStringLiteral("ABC123"), 2, 5), QStringLiteral("Scanning client ABC123 (2 of 5)")},
        {"a completed run", RunEndStatusText(Now, TRunOutcome::Completed, QString(), true, today, Now),
         QStringLiteral("Idle. Next run at 14:10")},
        {"a failed upload", RunEndStatusText(Now, TRunOutcome::UploadFailed, QStringLiteral("ftp.example.com"), true, today, Now),
         QStringLiteral("Last run 14:00: upload to ftp.example.com failed. Next run at 14:10")},
        {"a failed upload of an unknown host", RunEndStatusText(Now, TRunOutcome::UploadFailed, QString(), true, today, Now),
         QStringLiteral("Last run 14:00: an upload failed. Next run at 14:10")},
        {"a failed upload among other faults", RunEndStatusText(Now, TRunOutcome::Failed, QStringLiteral("sftp.example.com"), true, today, Now),
         QStringLiteral("Last run 14:00: upload to sftp.example.com failed, and more (see the log). Next run at 14:10")},
        {"other faults", RunEndStatusText(Now, TRunOutcome::Failed, QString(), true, today, Now),
         QStringLiteral("Last run 14:00: failed (see the log). Next run at 14:10")},
        {"no database", RunEndStatusText(Now, TRunOutcome::Failed, QString(), false, today, Now),
         QStringLiteral("Last run 14:00: the database was not ready. Next run at 14:10")},
        {"a stop", RunEndStatusText(Now, TRunOutcome::Interrupted, QString(), true, tomorrow, Now),
         QStringLiteral("Last run 14:00: interrupted by a stop. Next run at 2026-03-06 13:00")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(c.Actual, c.Expected);
    }
}

}  // namespace
