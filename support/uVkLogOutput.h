#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace vk {

// File output: one file per module and day, opened for a burst of lines.
//
// Lines taken by Write are held until FlushLog or CloseLog hands them to the
// file. When that fails, the file is cut back to where it was before, so that
// it never ends in part of a line, and the held lines are discarded: the
// writer thread still has them and writes them again later.

class TLogOutput {
public:
    TLogOutput(QString AModuleName, bool AIncludeTime);
    virtual ~TLogOutput() = default;
    TLogOutput(const TLogOutput&) = delete;
    TLogOutput& operator=(const TLogOutput&) = delete;

    bool OpenLog();
    // Writes the held lines and closes the file; false when they could not be written.
    bool CloseLog();
    // Writes the held lines; false when they could not be written. Then moves
    // to a new file when the name has changed (a new day or a new LogDir); a
    // file that cannot be opened then refuses the next Write.
    bool FlushLog();
    // Takes one line (its CR LF is added); false when the line was not taken,
    // which leaves the lines taken before it held.
    bool Write(std::string_view ALine);

    QString FileName() const;
    bool IsOpen() const;
    // Why the last open or flush failed ("Cannot open log file ..." or
    // "Cannot write log file ..."); empty after a successful one.
    QString ErrorText() const;
    const QString& ModuleName() const { return FModuleName; }

protected:
    virtual bool DoOpenLog() = 0;
    virtual bool DoCloseLog() = 0;
    virtual bool DoFlushLog() = 0;
    virtual bool WriteMsg(std::string_view ALine) = 0;
    // The file name for now, updating the start time when the day has changed.
    QString BuildFileName();

    QString FModuleName;
    bool FIncludeTime;
    std::chrono::system_clock::time_point FStartTime;
    QString FFilename;
    bool FOpen = false;
    QString FErrorText;
    mutable std::mutex FCS;
};

class THandleLogOutput : public TLogOutput {
public:
    using TLogOutput::TLogOutput;
    ~THandleLogOutput() override;

protected:
    bool DoOpenLog() override;
    bool DoCloseLog() override;
    bool DoFlushLog() override;
    bool WriteMsg(std::string_view ALine) override;

private:
    bool DiscardHeldLines(qint64 ASizeBefore);

    QFile FFile;
    QByteArray FHeld;  // lines taken since the last flush
};

}  // namespace vk
