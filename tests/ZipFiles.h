#pragma once
// Zip archives read and written by Python's zipfile, an implementation
// independent of the one under test.

#include "PeerProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

#include <tuple>

namespace testsupport {

inline QByteArray RunPythonScript(const char* AScript, const QStringList& AArgs)
{
    QProcess python;
    python.start(PeerPython(), QStringList{QStringLiteral("-c"), QString::fromLatin1(AScript)} + AArgs);
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        ADD_FAILURE() << "python: " << python.readAllStandardError().toStdString();
        return {};
    }
    return python.readAllStandardOutput();
}

struct TZipEntry {
    QString Name;
    int Method = 0;  // 8: deflate
    QByteArray Content;
};

// The entries of the archive APath in their order.
inline QList<TZipEntry> ReadZip(const QString& APath)
{
    const QByteArray json = RunPythonScript(
        "import sys, json, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1]) as z:\n"
        "    print(json.dumps([[i.filename, i.compress_type, z.read(i).hex()] for i in z.infolist()]))\n",
        {APath});
    QList<TZipEntry> entries;
    for (const QJsonValue& entry : QJsonDocument::fromJson(json).array()) {
        const QJsonArray fields = entry.toArray();
        entries.push_back({fields[0].toString(), fields[1].toInt(), QByteArray::fromHex(fields[2].toString().toLatin1())});
    }
    return entries;
}

inline QStringList ZipNames(const QList<TZipEntry>& AEntries)
{
    QStringList names;
    for (const TZipEntry& entry : AEntries)
        names << entry.Name;
    return names;
}

// Writes an archive with the entries given as name, content and "link"
// (a symbolic link to the content) in this order, duplicates included.
inline void MakeZip(const QString& APath, const QList<std::tuple<QString, QByteArray, bool>>& AEntries)
{
    QJsonArray entries;
    for (const auto& [name, content, link] : AEntries)
        entries.append(QJsonArray{name, QString::fromLatin1(content.toHex()), link});
    RunPythonScript("import sys, json, zipfile, warnings\n"
                    "warnings.simplefilter('ignore')\n"
                    "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                    "    for name, content, link in json.loads(sys.argv[2]):\n"
                    "        info = zipfile.ZipInfo(name)\n"
                    "        if link:\n"
                    "            info.create_system = 3\n"
                    "            info.external_attr = 0o120777 << 16\n"
                    "        z.writestr(info, bytes.fromhex(content))\n",
                    {APath, QString::fromUtf8(QJsonDocument(entries).toJson(QJsonDocument::Compact))});
}

}  // namespace testsupport
