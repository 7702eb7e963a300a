#include "configurator/ConfiguratorTestSupport.h"
#include "TestSupport.h"

#include "uVkExcept.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace testsupport;

class Messages : public ProgramDirFixture {};

TEST_F(Messages, AHandlersExceptionIsShownAndLoggedAndGoesNoFurther)
{
    StartTestLog();
    TRecordingMessenger messages;
    EXPECT_FALSE(vk::RunHandler(nullptr, "TfrmTest.btnClick", [] { throw vk::Exception(QStringLiteral("The disk is full")); }));
    EXPECT_FALSE(vk::RunHandler(nullptr, "TfrmTest.btnClick", [] { throw std::runtime_error("plain failure"); }));
    EXPECT_FALSE(vk::RunHandler(nullptr, "TfrmTest.btnClick", [] { throw 42; }));
    EXPECT_TRUE(vk::RunHandler(nullptr, "TfrmTest.btnClick", [] {}));
    const QStringList errors = messages.Texts(QStringLiteral("error"));
    ASSERT_EQ(errors.size(), 3);
    EXPECT_EQ(errors[0], QStringLiteral("The disk is full"));
    EXPECT_EQ(errors[1], QStringLiteral("plain failure"));
    EXPECT_TRUE(errors[2].contains(QStringLiteral("TfrmTest.btnClick")));
    const QString log = Log();
    EXPECT_TRUE(log.contains(QStringLiteral("The disk is full")));
    EXPECT_TRUE(log.contains(QStringLiteral("plain failure")));
}
