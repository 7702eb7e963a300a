#include "uKestrelClientList.h"

#include "uKestrelBatchNames.h"

#include <algorithm>

namespace kestrel {

namespace {

// A client whose ID gives no batch file name, or the same file as another
// client's ID, is refused: a batch under another client's name would be read
// as that client's stock.
TClientWorkList RefuseClientsWithoutBatchFile(const QVector<TClientWork>& AClients)
{
    TClientWorkList work;
    QStringList ids;
    for (const TClientWork& client : AClients)
        ids << client.ClientID;
    const QVector<QStringList> collisions = BatchFileCollisions(ids);
    for (const QStringList& group : collisions) {
        work.Refused << group;
        work.Refusals << BatchFileCollisionMessage(group);
    }
    for (const TClientWork& client : AClients) {
        if (work.Refused.contains(client.ClientID, Qt::CaseInsensitive))
            continue;
        const QString refusal = BatchFileNameProblem(client.ClientID);
        if (!refusal.isEmpty()) {
            work.Refused << client.ClientID;
            work.Refusals << refusal;
            continue;
        }
        work.Clients.push_back(client);
    }
    return work;
}

}  // namespace

TClientWorkList BuildClientList(const QStringList& AClientIDList)
{
    QVector<TClientWork> clients;
    for (const QString& entry : AClientIDList) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        QString value = eq < 0 ? QString() : entry.mid(eq + 1);
        if (value.isEmpty())
            continue;
        QString email;
        const qsizetype semicolon = value.indexOf(QLatin1Char(';'));
        if (semicolon >= 0) {
            email = value.mid(semicolon + 1);
            value.truncate(semicolon);
        }
        const QString name = eq < 0 ? entry : entry.left(eq);
        const qsizetype dot = name.indexOf(QLatin1Char('.'));
        const QString subsidiary = dot < 0 ? QString() : name.left(dot);
        const QString store = dot < 0 ? name : name.mid(dot + 1);
        const QString clientID = value;
        auto existing = std::find_if(clients.begin(), clients.end(), [&clientID](const TClientWork& AWork) {
            return AWork.ClientID.compare(clientID, Qt::CaseInsensitive) == 0;
        });
        if (existing != clients.end())
            existing->Stores << store;
        else
            clients.push_back({clientID, subsidiary, {store}, email});
    }
    return RefuseClientsWithoutBatchFile(clients);
}

QString BuildVendorFilter(const QStringList& AVendorList)
{
    QString filter;
    for (const QString& entry : AVendorList) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        if (eq < 0 || entry.mid(eq + 1).toLower() != QLatin1String("true"))
            continue;
        QString code = entry.left(eq);
        code.replace(QLatin1Char('\''), QStringLiteral("''"));  // a quote in a code stays part of it
        filter += QLatin1Char('\'') + code + QStringLiteral("',");
    }
    filter.chop(filter.isEmpty() ? 0 : 1);
    return filter;
}

}  // namespace kestrel
