#pragma once
// A program directory for the connector logic: support notices go to a local
// port (a double when one is started), the schedule's clock can be fixed.

#include "ProgramObjects.h"
#include "PeerProcess.h"
#include "uKestrelStartUp.h"
#include "TestSupport.h"
#include "uVkRegistry.h"
#include "uVkServiceHost.h"
#include "dKestrelRPro9ConnectorLogic.h"
#include "uKestrelConfigStore.h"
#include "uKestrelRPro9ConnectorSQLs.h"

#include <QTimeZone>

namespace testsupport {

class TFixedClock : public kestrel::TScheduleClock {
public:
    TFixedClock(const QDateTime& ANow, const QTimeZone& AZone) : FNow(ANow), FZone(AZone) {}
    QDateTime Now() const override { return FNow.toTimeZone(FZone); }
    QTimeZone Zone() const override { return FZone; }
    QDateTime FNow;
    QTimeZone FZone;
};

// The stop signal, the one process-wide state the logic reads, back as at start.
inline void ResetAllState()
{
    vk::platform::ResetStopSignal();
}

class ConnectorFixture : public ProgramDirFixture, protected testsupport::TProgramObjects {
protected:
    void SetUp() override
    {
        ProgramDirFixture::SetUp();
        ResetAllState();
        SendSupportNoticesTo(FreePort());
        StartTestLog();
    }
    void TearDown() override
    {
        ResetAllState();
        ProgramDirFixture::TearDown();
    }
    // The messages of the log once everything queued is written.
    QStringList LogMessages()
    {
        vk::EndAppLogging();
        return Messages(LogLines(LogFile(QStringLiteral("UnitTest"))));
    }
};

}  // namespace testsupport
