#include "uVkExcept.h"
#include "uVkStepContext.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

using vk::EVkException;

namespace {

const QString Rule(71, QLatin1Char('-'));

TEST(ErrorReport, FramesTheMessage)
{
    const EVkException e(QStringLiteral("Could not connect to mail.example.com"));
    const QString expected = QStringLiteral("INTERNAL ERROR: A serious internal error has occurred\r") + Rule +
                             QStringLiteral("\rThe generated error message follows:\r\r") +
                             QStringLiteral("Could not connect to mail.example.com\r\r") +
                             QStringLiteral("Contact NRV Software tech support");
    EXPECT_EQ(e.Message(), expected);
    EXPECT_EQ(QString::fromUtf8(e.what()), expected);
    EXPECT_FALSE(e.Message().contains(QLatin1Char('\n')));
}

TEST(ErrorReport, EmptyMessageReadsNoMessage)
{
    EXPECT_TRUE(EVkException(QString()).Message().contains(QStringLiteral("\r\r(no message)\r\r")));
}

class ETitled : public EVkException {
public:
    using EVkException::EVkException;
    QString TitleMessage() const override { return QStringLiteral("Mail could not be sent"); }
};

TEST(ErrorReport, SubclassChangesOnlyItsText)
{
    const ETitled titled(QStringLiteral("m"));
    const EVkException plain(QStringLiteral("m"));
    QString expected = plain.Message();
    expected.replace(QStringLiteral("A serious internal error has occurred"), QStringLiteral("Mail could not be sent"));
    EXPECT_EQ(titled.Message(), expected);
    EXPECT_TRUE(titled.Message().startsWith(QStringLiteral("INTERNAL ERROR: Mail could not be sent\r")));
}

TEST(ErrorReport, ClassNamesAndMessagesOfAnyException)
{
    EXPECT_EQ(vk::ExceptionClassName(EVkException("x")), QStringLiteral("EVkException"));
    EXPECT_EQ(vk::ExceptionClassName(std::runtime_error("x")), QStringLiteral("std::runtime_error"));
    EXPECT_EQ(vk::ExceptionMessage(std::runtime_error("plain")), QStringLiteral("plain"));
    EXPECT_EQ(vk::ExceptionMessage(vk::Exception(QStringLiteral("ours"))), QStringLiteral("ours"));
}

// An exception takes the steps standing where it is raised, outermost first;
// a guard that has ended, a foreign exception and another thread add nothing.
TEST(StepContext, AnExceptionCarriesTheStepsUnderWayWhereItWasRaised)
{
    EXPECT_EQ(vk::Exception(QStringLiteral("outside")).Context(), QString());
    vk::TStepContext scan(QStringLiteral("ScanInventory"));
    EXPECT_EQ(scan.Where(), QStringLiteral("ScanInventory"));
    scan.Step(QStringLiteral("calling TransmitBatch"));
    QString raisedBelow;
    try {
        vk::TStepContext transmit(QStringLiteral("Connector.TransmitBatch"), QStringLiteral("sending the batch by e-mail"));
        throw vk::Exception(QStringLiteral("550 refused"));
    } catch (const std::exception& e) {
        raisedBelow = vk::ExceptionContext(e);
    }
    EXPECT_EQ(raisedBelow, QStringLiteral("ScanInventory while calling TransmitBatch / Connector.TransmitBatch while sending the batch by e-mail"));
    EXPECT_EQ(vk::CurrentStepContext(), QStringLiteral("ScanInventory while calling TransmitBatch"));  // the inner guard ended
    EXPECT_EQ(vk::ExceptionContext(std::runtime_error("foreign")), QString());
    QString otherThread = QStringLiteral("unset");
    std::thread([&otherThread] { otherThread = vk::Exception(QStringLiteral("elsewhere")).Context(); }).join();
    EXPECT_EQ(otherThread, QString());
}

}  // namespace
