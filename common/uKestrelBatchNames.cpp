#include "uKestrelBatchNames.h"

#include "uVkLogging.h"
#include "uVkPlatform.h"

#include <QDir>
#include <QRegularExpression>

namespace kestrel {

QString PrintableForLog(const QString& AText)
{
    QString out;
    for (QChar c : AText) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString BatchFileStem(const QString& AClientID)
{
    static const QString allowed = QStringLiteral("!&()-[]_{}~");
    QString stem;
    for (QChar c : AClientID) {
        const char16_t u = c.unicode();
        if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u < 128 && allowed.contains(c)))
            stem += c;
    }
    return stem;
}

QString BatchFileNameProblem(const QString& AClientID)
{
    const QString stem = BatchFileStem(AClientID);
    if (stem.isEmpty())
        return QStringLiteral("Client ID \"%1\" holds no character usable in a file name; it gets no batch").arg(PrintableForLog(AClientID));
    if (stem.size() > MaxBatchFileStemLength)
        return QStringLiteral("Client ID \"%1...\" gives a batch file name of %2 characters (at most %3); it gets no batch")
            .arg(PrintableForLog(AClientID.left(40)))
            .arg(stem.size())
            .arg(MaxBatchFileStemLength);
    return {};
}

QVector<QStringList> BatchFileCollisions(const QStringList& AClientIDs)
{
    QVector<QStringList> groups;
    QHash<QString, qsizetype> groupOfStem;  // lower-case stem -> index in groups
    for (const QString& clientID : AClientIDs) {
        const QString stem = BatchFileStem(clientID).toLower();
        if (stem.isEmpty())
            continue;
        const auto found = groupOfStem.constFind(stem);
        if (found == groupOfStem.constEnd()) {
            groupOfStem.insert(stem, groups.size());
            groups.push_back({clientID});
        } else if (!groups[*found].contains(clientID, Qt::CaseInsensitive)) {
            groups[*found] << clientID;
        }
    }
    QVector<QStringList> collisions;
    for (const QStringList& group : groups)
        if (group.size() > 1)
            collisions.push_back(group);
    return collisions;
}

QString BatchFileCollisionMessage(const QStringList& AClientIDs)
{
    QStringList quoted;
    for (const QString& clientID : AClientIDs)
        quoted << QLatin1Char('"') + PrintableForLog(clientID) + QLatin1Char('"');
    const QString last = quoted.takeLast();
    const bool two = AClientIDs.size() == 2;
    return QStringLiteral("Client IDs %1 and %2 would %3 write the batch file \"%4.csv\", and the receiver could not tell their "
                          "batches apart; %5 a batch")
        .arg(quoted.join(QStringLiteral(", ")), last, two ? QStringLiteral("both") : QStringLiteral("all"),
             BatchFileStem(AClientIDs.first()), two ? QStringLiteral("neither gets") : QStringLiteral("none of them gets"));
}

QVector<TBatchFileRefusal> BatchFileRefusals(const QStringList& AClientIDs)
{
    QVector<TBatchFileRefusal> refusals;
    QStringList refused;
    for (const QStringList& group : BatchFileCollisions(AClientIDs)) {
        refusals.push_back({group, BatchFileCollisionMessage(group)});
        refused << group;
    }
    for (const QString& clientID : AClientIDs) {
        if (refused.contains(clientID, Qt::CaseInsensitive))
            continue;
        if (const QString problem = BatchFileNameProblem(clientID); !problem.isEmpty())
            refusals.push_back({{clientID}, problem});
    }
    return refusals;
}

QString BatchDirectory() { return vk::platform::JoinPath(vk::ProgramDir(), QStringLiteral("Batch")); }

QString BatchArchiveDirectory()
{
    return vk::platform::JoinPath(vk::platform::JoinPath(BatchDirectory(), QStringLiteral("Archive")), QStringLiteral("Kestrel"));
}

QString ArchivedBatchFileName(const QString& ABatchFileName, const QDateTime& AWhen)
{
    const qsizetype dot = ABatchFileName.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : ABatchFileName.mid(dot);
    const QString name = dot < 0 ? ABatchFileName : ABatchFileName.left(dot);
    return name + QLatin1Char('-') + AWhen.toString(QStringLiteral("yyyyMMdd-hhmmss")) + extension;
}

QString NewestArchivedBatch(const QString& AArchiveDir, const QString& AClientID)
{
    const QString stem = BatchFileStem(AClientID);
    if (stem.isEmpty())
        return {};
    // The stem, then exactly the time: "A" never takes the batches of "A-1".
    const QRegularExpression archived(QStringLiteral("^%1-(\\d{8}-\\d{6})\\.csv$").arg(QRegularExpression::escape(stem)),
                                      QRegularExpression::CaseInsensitiveOption);
    QString newest;
    QString newestTime;
    const QDir dir(AArchiveDir);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        const QRegularExpressionMatch m = archived.match(name);
        if (m.hasMatch() && m.captured(1) >= newestTime) {
            newestTime = m.captured(1);
            newest = dir.filePath(name);
        }
    }
    return newest;
}

}  // namespace kestrel
