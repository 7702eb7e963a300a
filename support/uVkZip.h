#pragma once
// Zip archives behind a small abstract class: TVkZip, implemented by
// TVkSystemZip on libzip (standard ZIP format, deflate compression). Every
// operation logs its entry and exit through the logger given at creation.
//
// Extraction never writes outside the target directory: an entry whose name
// is absolute, climbs out with "..", or is a link is refused before anything
// is written, and so is a second entry that would land on the file of an
// earlier one.

#include "uVkExcept.h"

#include <QString>

#include <functional>

struct zip;

namespace vk {

class TVkLogger;

class EVkZipException : public Exception {
public:
    using Exception::Exception;
};

class EVkZipUnsupportedOperation : public EVkZipException {
public:
    using EVkZipException::EVkZipException;
};

class TVkZip {
public:
    // Keeps the archive's path and the logger (none: nothing is logged).
    TVkZip(const QString& AZipFilePath, TVkLogger* ALogger);
    virtual ~TVkZip();
    TVkZip(const TVkZip&) = delete;
    TVkZip& operator=(const TVkZip&) = delete;

    // Opens a new archive at zipFilePath for writing; false (the file left
    // untouched) when a file of that name exists.
    virtual bool NewZip(const QString& zipFilePath) = 0;
    // Opens an existing archive for reading and writing; false when there is none.
    virtual bool OpenZip(const QString& zipPath) = 0;
    // Adds every file that matches filePattern (a directory and a file mask
    // such as "/data/*.txt") under its bare file name, deflated. Directories
    // are never added, nor sub-directories searched (recurse has no effect).
    // Returns 0.
    virtual int AppendFiles(const QString& filePattern, int recurse) = 0;
    // Writes the archive (its central directory) and closes it.
    virtual void CloseZip() = 0;
    virtual int DeleteEntry(const QString& filePattern) = 0;
    // Extracts every entry whose file name matches the mask pattern into
    // dirPath, creating the sub-directories the entry names ask for.
    // verbose has no effect.
    virtual void Unzip(const QString& dirPath, const QString& pattern, int verbose) = 0;

    const QString& ZipFilePath() const { return FZipFilePath; }

protected:
    // Log lines through FLogger, when there is one.
    void exc(const std::exception& E, const QString& AMethod) const;
    void info(int ALevel, const QString& AMessage, const QString& AArea) const;
    void logenter(const QString& AArea) const;
    void logexit(const QString& AArea) const;
    // Runs AWork as the operation AOperation: enter and exit markers, and an
    // exception logged with exc under the operation's name and raised again
    // (the exit marker is then missing).
    void RunLogged(const QString& AOperation, const std::function<void()>& AWork) const;

    QString FZipFilePath;
    TVkLogger* FLogger;
};

class TVkSystemZip : public TVkZip {
public:
    TVkSystemZip(const QString& AZipFilePath, TVkLogger* ALogger);
    // An archive still open is discarded: only CloseZip writes one.
    ~TVkSystemZip() override;

    bool NewZip(const QString& zipFilePath) override;
    bool OpenZip(const QString& zipPath) override;
    int AppendFiles(const QString& filePattern, int recurse) override;
    // libzip writes no file for an archive without entries (and removes an
    // opened archive whose last entry was taken out).
    void CloseZip() override;
    // Always raises EVkZipUnsupportedOperation.
    int DeleteEntry(const QString& filePattern) override;
    void Unzip(const QString& dirPath, const QString& pattern, int verbose) override;

    bool IsOpen() const { return FZipper != nullptr; }

private:
    void Init();
    void Fini();
    void RequireOpen(const char* AOperation) const;
    [[noreturn]] void RaiseZipError(const QString& AWhat) const;

    zip* FZipper = nullptr;  // the open archive; none between CloseZip and the next NewZip or OpenZip
};

}  // namespace vk
