#include "uVkZip.h"

#include "uVkLogging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <zip.h>

#include <vector>

namespace vk {

namespace {

constexpr int MarkerLevel = 7;
constexpr int DetailLevel = 9;

QString LibZipErrorText(int ACode)
{
    zip_error_t error;
    zip_error_init_with_code(&error, ACode);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

QByteArray NativePath(const QString& APath) { return QFile::encodeName(QDir::toNativeSeparators(APath)); }

// A file, directory or link of that name is there (a dangling link, too).
bool PathTaken(const QString& APath)
{
    const QFileInfo info(APath);
    return info.exists() || info.isSymLink();
}

bool IsSeparator(QChar AChar)
{
#ifdef _WIN32
    return AChar == QLatin1Char('/') || AChar == QLatin1Char('\\');
#else
    return AChar == QLatin1Char('/');
#endif
}

// A file mask ("*.cfg", "report?.txt") compared as the platform's file
// search compares names: without regard to case.
QRegularExpression MaskExpression(const QString& AMask)
{
    return QRegularExpression(QRegularExpression::wildcardToRegularExpression(AMask),
                              QRegularExpression::CaseInsensitiveOption);
}

// An entry of an archive about to be extracted.
struct TExtraction {
    zip_uint64_t Index = 0;
    QString RelativePath;  // below the target directory, "/"-separated, no "." or ".."
};

}  // namespace

// ----- TVkZip --------------------------------------------------------------------------

TVkZip::TVkZip(const QString& AZipFilePath, TVkLogger* ALogger) : FZipFilePath(AZipFilePath), FLogger(ALogger) {}

TVkZip::~TVkZip() = default;

void TVkZip::exc(const std::exception& E, const QString& AMethod) const
{
    if (FLogger)
        FLogger->exc(E, AMethod);
}

void TVkZip::info(int ALevel, const QString& AMessage, const QString& AArea) const
{
    if (FLogger)
        FLogger->info(ALevel, AMessage, AArea);
}

void TVkZip::logenter(const QString& AArea) const
{
    if (FLogger)
        FLogger->logenter(MarkerLevel, AArea);
}

void TVkZip::logexit(const QString& AArea) const
{
    if (FLogger)
        FLogger->logexit(MarkerLevel, AArea);
}

void TVkZip::RunLogged(const QString& AOperation, const std::function<void()>& AWork) const
{
    logenter(AOperation);
    try {
        AWork();
    } catch (const std::exception& e) {
        exc(e, AOperation);
        throw;
    }
    logexit(AOperation);
}

// ----- TVkSystemZip -------------------------------------------------------------------------

TVkSystemZip::TVkSystemZip(const QString& AZipFilePath, TVkLogger* ALogger) : TVkZip(AZipFilePath, ALogger) { Init(); }

TVkSystemZip::~TVkSystemZip() { Fini(); }

void TVkSystemZip::Init()
{
    // libzip needs no object before an archive is opened: FZipper stays
    // empty until NewZip or OpenZip.
    logenter(QStringLiteral("Init"));
    FZipper = nullptr;
    logexit(QStringLiteral("Init"));
}

void TVkSystemZip::Fini()
{
    logenter(QStringLiteral("Fini"));
    if (FZipper) {
        zip_discard(FZipper);
        FZipper = nullptr;
        info(MarkerLevel, QStringLiteral("     An archive that was not closed was discarded: ") + FZipFilePath, QStringLiteral("Fini"));
    }
    logexit(QStringLiteral("Fini"));
}

void TVkSystemZip::RequireOpen(const char* AOperation) const
{
    if (!FZipper)
        throw EVkZipException(QStringLiteral("%1: no archive is open").arg(QLatin1String(AOperation)));
}

void TVkSystemZip::RaiseZipError(const QString& AWhat) const
{
    throw EVkZipException(QStringLiteral("%1: %2").arg(AWhat, QString::fromUtf8(zip_strerror(FZipper))));
}

bool TVkSystemZip::NewZip(const QString& zipFilePath)
{
    bool opened = false;
    const QString operation = QStringLiteral("NewZip");
    RunLogged(operation, [&] {
        if (FZipper)
            throw EVkZipException(QStringLiteral("Unable to create %1: the archive %2 is still open").arg(zipFilePath, FZipFilePath));
        if (!PathTaken(zipFilePath)) {
            int error = 0;
            FZipper = zip_open(NativePath(zipFilePath).constData(), ZIP_CREATE | ZIP_EXCL, &error);
            if (!FZipper)
                throw EVkZipException(QStringLiteral("Unable to create %1: %2").arg(zipFilePath, LibZipErrorText(error)));
            FZipFilePath = zipFilePath;
            opened = true;
        }
    });
    return opened;
}

bool TVkSystemZip::OpenZip(const QString& zipPath)
{
    bool opened = false;
    const QString operation = QStringLiteral("OpenZip");
    RunLogged(operation, [&] {
        if (FZipper)
            throw EVkZipException(QStringLiteral("Unable to open %1: the archive %2 is still open").arg(zipPath, FZipFilePath));
        if (QFileInfo(zipPath).isFile()) {
            int error = 0;
            FZipper = zip_open(NativePath(zipPath).constData(), 0, &error);
            if (!FZipper)
                throw EVkZipException(QStringLiteral("Unable to open %1: %2").arg(zipPath, LibZipErrorText(error)));
            FZipFilePath = zipPath;
            opened = true;
        }
    });
    return opened;
}

int TVkSystemZip::AppendFiles(const QString& filePattern, int recurse)
{
    const QString operation = QStringLiteral("AppendFiles");
    RunLogged(operation, [&] {
        RequireOpen("AppendFiles");
        qsizetype cut = filePattern.size() - 1;
        while (cut >= 0 && !IsSeparator(filePattern[cut]))
            --cut;
        // "/data/*.txt": "/data" and "*.txt"; "/x.cfg": "/" and "x.cfg"; "*.txt": "" and "*.txt".
        const QString path = cut < 0 ? QString() : filePattern.left(cut == 0 ? 1 : cut);
        const QString mask = filePattern.mid(cut + 1);
        info(DetailLevel, QStringLiteral("     filePattern...") + filePattern, operation);
        info(DetailLevel, QStringLiteral("     recurse.......") + QString::number(recurse), operation);
        info(DetailLevel, QStringLiteral("     path..........") + path, operation);
        info(DetailLevel, QStringLiteral("     Files:"), operation);
        // Files only: a directory whose name matches is no member (links to
        // files are followed, as a file search finds them).
        const QDir dir(path.isEmpty() ? QStringLiteral(".") : path);
        const QStringList names =
            mask.isEmpty() ? QStringList() : dir.entryList({mask}, QDir::Files | QDir::Hidden, QDir::Name);
        for (const QString& name : names) {
            const QString fullPath = path.isEmpty() ? name : QDir(path).filePath(name);
            info(DetailLevel, QStringLiteral("          ") + fullPath, operation);
            const QByteArray entryName = name.toUtf8();
            if (zip_name_locate(FZipper, entryName.constData(), ZIP_FL_NOCASE | ZIP_FL_ENC_UTF_8) >= 0)
                throw EVkZipException(QStringLiteral("Unable to add %1: the archive already holds a file named %2, which it "
                                                     "would overwrite when extracted")
                                          .arg(fullPath, name));
            QFile probe(fullPath);
            if (!probe.open(QIODevice::ReadOnly))
                throw EVkZipException(QStringLiteral("Unable to add %1: %2").arg(fullPath, probe.errorString()));
            probe.close();
            zip_source_t* source = zip_source_file(FZipper, NativePath(fullPath).constData(), 0, 0);
            if (!source)
                RaiseZipError(QStringLiteral("Unable to add ") + fullPath);
            const zip_int64_t index = zip_file_add(FZipper, entryName.constData(), source, ZIP_FL_ENC_UTF_8);
            if (index < 0) {
                zip_source_free(source);
                RaiseZipError(QStringLiteral("Unable to add ") + fullPath);
            }
            if (zip_set_file_compression(FZipper, zip_uint64_t(index), ZIP_CM_DEFLATE, 0) != 0)
                RaiseZipError(QStringLiteral("Unable to deflate ") + fullPath);
        }
        info(DetailLevel, QStringLiteral("     Completed without error"), operation);
    });
    return 0;
}

void TVkSystemZip::CloseZip()
{
    const QString operation = QStringLiteral("CloseZip");
    RunLogged(operation, [&] {
        if (FZipper && zip_close(FZipper) != 0) {
            const QString reason = QString::fromUtf8(zip_strerror(FZipper));
            zip_discard(FZipper);
            FZipper = nullptr;
            throw EVkZipException(QStringLiteral("Unable to write %1: %2").arg(FZipFilePath, reason));
        }
        FZipper = nullptr;
    });
}

int TVkSystemZip::DeleteEntry(const QString& filePattern)
{
    throw EVkZipUnsupportedOperation(
        QStringLiteral("Unable to delete %1 from %2: deleting entries is not supported").arg(filePattern, FZipFilePath));
}

void TVkSystemZip::Unzip(const QString& dirPath, const QString& pattern, int verbose)
{
    (void)verbose;
    const QString operation = QStringLiteral("Unzip");
    RunLogged(operation, [&] {
        RequireOpen("Unzip");
        const QRegularExpression mask = MaskExpression(pattern);
        const QString archive = FZipFilePath;
        auto refuse = [&archive](const QString& AEntry, const QString& AReason) {
            return EVkZipException(QStringLiteral("The entry \"%1\" of %2 is refused: %3").arg(AEntry, archive, AReason));
        };

        // Every entry is checked before anything is written.
        std::vector<TExtraction> extractions;
        QSet<QString> taken;
        const zip_int64_t count = zip_get_num_entries(FZipper, 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            const char* rawName = zip_get_name(FZipper, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
            if (!rawName)
                RaiseZipError(QStringLiteral("Unable to read the name of entry %1").arg(i));
            const QString name = QString::fromUtf8(rawName);
            QString path = name;
            path.replace(QLatin1Char('\\'), QLatin1Char('/'));
            if (path.endsWith(QLatin1Char('/')))
                continue;  // a directory: made as the files in it need it
            const QString bareName = path.section(QLatin1Char('/'), -1);
            if (!mask.match(bareName).hasMatch())
                continue;
            if (path.startsWith(QLatin1Char('/')) || (path.size() >= 2 && path[1] == QLatin1Char(':')))
                throw refuse(name, QStringLiteral("its name is an absolute path"));
            QStringList parts;
            for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
                if (part == QLatin1String(".."))
                    throw refuse(name, QStringLiteral("its name leads outside ") + dirPath);
                if (part != QLatin1String("."))
                    parts << part;
            }
            if (parts.isEmpty())
                throw refuse(name, QStringLiteral("its name names no file"));
            zip_uint8_t system = 0;
            zip_uint32_t attributes = 0;
            if (zip_file_get_external_attributes(FZipper, zip_uint64_t(i), 0, &system, &attributes) != 0)
                RaiseZipError(QStringLiteral("Unable to read the attributes of ") + name);
            constexpr zip_uint32_t TypeMask = 0170000;
            constexpr zip_uint32_t LinkType = 0120000;
            if (system == ZIP_OPSYS_UNIX && ((attributes >> 16) & TypeMask) == LinkType)
                throw refuse(name, QStringLiteral("it is a link"));
            const QString relative = parts.join(QLatin1Char('/'));
            const QString key = relative.toCaseFolded();  // one file on a system that ignores case
            if (taken.contains(key))
                throw refuse(name, QStringLiteral("an earlier entry has the same name, and this one would overwrite it"));
            taken.insert(key);
            extractions.push_back({zip_uint64_t(i), relative});
        }

        const QDir target(dirPath);
        if (!QDir().mkpath(dirPath))
            throw EVkZipException(QStringLiteral("Unable to create the directory ") + dirPath);
        for (const TExtraction& extraction : extractions) {
            // A link placed in the target directory does not take the file elsewhere.
            const QStringList parts = extraction.RelativePath.split(QLatin1Char('/'));
            QString sofar = target.absolutePath();
            for (qsizetype p = 0; p + 1 < parts.size(); ++p) {
                sofar += QLatin1Char('/') + parts[p];
                const QFileInfo folder(sofar);
                if (folder.isSymLink() || (folder.exists() && !folder.isDir()))
                    throw refuse(extraction.RelativePath, sofar + QStringLiteral(" is no directory of ") + dirPath);
                if (!folder.exists() && !QDir().mkdir(sofar))
                    throw EVkZipException(QStringLiteral("Unable to create the directory ") + sofar);
            }
            const QString filePath = sofar + QLatin1Char('/') + parts.last();
            const QFileInfo existing(filePath);
            if (existing.isSymLink() && !QFile::remove(filePath))
                throw refuse(extraction.RelativePath, filePath + QStringLiteral(" is a link that cannot be removed"));
            if (!existing.isSymLink() && existing.isDir())
                throw refuse(extraction.RelativePath, filePath + QStringLiteral(" is a directory"));

            zip_file_t* member = zip_fopen_index(FZipper, extraction.Index, 0);
            if (!member)
                RaiseZipError(QStringLiteral("Unable to read ") + extraction.RelativePath);
            QFile out(filePath);
            QString failure;
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                failure = out.errorString();
            } else {
                char buffer[65536];
                for (;;) {
                    const zip_int64_t got = zip_fread(member, buffer, sizeof buffer);
                    if (got < 0) {
                        failure = QString::fromUtf8(zip_file_strerror(member));
                        break;
                    }
                    if (got == 0)
                        break;
                    if (out.write(buffer, got) != got) {
                        failure = out.errorString();
                        break;
                    }
                }
                if (failure.isEmpty() && !out.flush())
                    failure = out.errorString();
                out.close();
            }
            zip_fclose(member);
            if (!failure.isEmpty()) {
                QFile::remove(filePath);  // no half-written file stays
                throw EVkZipException(QStringLiteral("Unable to extract %1 to %2: %3").arg(extraction.RelativePath, filePath, failure));
            }
        }
    });
}

}  // namespace vk
