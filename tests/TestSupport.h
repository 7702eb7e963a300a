#pragma once
// Helpers shared by the test suites.

#include "uVkLogging.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include <ostream>

// Readable QStrings in test failure messages.
inline void PrintTo(const QString& AText, std::ostream* AOut) { *AOut << '"' << AText.toStdString() << '"'; }

namespace testsupport {

inline QString ReadText(const QString& APath)
{
    QFile f(APath);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

inline QByteArray ReadBytes(const QString& APath)
{
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void WriteBytes(const QString& APath, const QByteArray& AData)
{
    QFile f(APath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << APath.toStdString();
    f.write(AData);
}

// Lines of a log file, without their CR LF.
inline QStringList LogLines(const QString& APath)
{
    QStringList lines = ReadText(APath).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The message part of each line (after the area column).
inline QStringList Messages(const QStringList& ALines)
{
    QStringList out;
    for (const QString& line : ALines)
        out << line.mid(23 + 3 + 9 + 1 + 50 + 2);
    return out;
}

inline bool WaitFor(const std::function<bool()>& ACondition, int ATimeoutMs = 10000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
    while (!ACondition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A small file system (tmpfs) mounted for a test, to run into a full or
// read-only disk for real. The suite runs as root; where mounting is refused,
// Mounted() is false and the test skips.
class TTinyDisk {
public:
    TTinyDisk(const QString& APath, int AKiB) : FPath(APath)
    {
        QDir().mkpath(APath);
        FMounted = QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                               QStringLiteral("size=%1k").arg(AKiB), QStringLiteral("tmpfs"), APath}) == 0;
    }
    ~TTinyDisk()
    {
        if (FMounted)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), FPath});
    }
    TTinyDisk(const TTinyDisk&) = delete;
    TTinyDisk& operator=(const TTinyDisk&) = delete;
    bool Mounted() const { return FMounted; }
    // Takes up every free byte but AFreeBytes (in whole pages).
    void Fill(qint64 AFreeBytes = 0)
    {
        QFile filler(FPath + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return;
        const QByteArray block(512, 'x');
        while (filler.write(block) == block.size()) {
        }
        if (AFreeBytes > 0)
            filler.resize(std::max<qint64>(0, filler.size() - AFreeBytes));
    }
    void MakeReadOnly()
    {
        QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro"), FPath});
    }

private:
    QString FPath;
    bool FMounted = false;
};

// A temporary program directory with its own log directory; the application
// logger, if any, is ended when the fixture ends.
class ProgramDirFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FProgramDir = FDir.path() + QLatin1Char('/');
        vk::SetProgramDir(FProgramDir);
        vk::SetLogDir(vk::DefaultLogDir());
        vk::SetTraceLogDir({});
    }
    void TearDown() override
    {
        vk::EndAppLogging();
        vk::SetAppLogLevel(1);
        vk::SetAppLoggingEnabled(true);
    }
    QString LogFile(const QString& AModule) const
    {
        const QStringList files = QDir(FProgramDir + QStringLiteral("logs"))
                                      .entryList({AModule + QStringLiteral("_*.log")}, QDir::Files, QDir::Name);
        return files.isEmpty() ? QString() : FProgramDir + QStringLiteral("logs/") + files.last();
    }

    QTemporaryDir FDir;
    QString FProgramDir;
};

}  // namespace testsupport
