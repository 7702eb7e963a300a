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
    for (const TBatchFileRefusal& refusal : BatchFileRefusals(ids)) {
        work.Refused << refusal.ClientIDs;
        work.Refusals << refusal.Text;
    }
    for (const TClientWork& client : AClients)
        if (!work.Refused.contains(client.ClientID, Qt::CaseInsensitive))
            work.Clients.push_back(client);
    return work;
}

// One client's entries as the list gives them.
struct TClientEntries {
    TClientWork Work;
    QStringList Keys;         // "sbs.store" of each entry
    bool MixedSubsidiaries = false;
};

// "1" and "01" name one subsidiary, as the inventory query reads its number.
bool SameSubsidiary(const QString& A, const QString& B)
{
    bool aNumber = false;
    bool bNumber = false;
    const int a = A.toInt(&aNumber);
    const int b = B.toInt(&bNumber);
    return aNumber && bNumber ? a == b : A.compare(B, Qt::CaseInsensitive) == 0;
}

QVector<TClientEntries> GroupByClient(const QStringList& AClientIDList)
{
    QVector<TClientEntries> clients;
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
        auto existing = std::find_if(clients.begin(), clients.end(), [&clientID](const TClientEntries& AClient) {
            return AClient.Work.ClientID.compare(clientID, Qt::CaseInsensitive) == 0;
        });
        if (existing == clients.end()) {
            clients.push_back({{clientID, subsidiary, {store}, email}, {name}, false});
            continue;
        }
        existing->Work.Stores << store;
        existing->Keys << name;
        if (!SameSubsidiary(existing->Work.Subsidiary, subsidiary))
            existing->MixedSubsidiaries = true;
    }
    return clients;
}

QString MixedSubsidiaryText(const TClientEntries& AClient)
{
    return QStringLiteral("Client ID \"%1\" is mapped to stores of more than one subsidiary (%2); one batch holds the stores of one "
                          "subsidiary, so it gets no batch. Give each subsidiary's stores a client ID of their own")
        .arg(PrintableForLog(AClient.Work.ClientID), PrintableForLog(AClient.Keys.join(QStringLiteral(", "))));
}

}  // namespace

TClientWorkList BuildClientList(const QStringList& AClientIDList)
{
    QVector<TClientWork> clients;
    TClientWorkList mixed;
    for (const TClientEntries& client : GroupByClient(AClientIDList)) {
        if (client.MixedSubsidiaries) {
            mixed.Refused << client.Work.ClientID;
            mixed.Refusals << MixedSubsidiaryText(client);
        } else {
            clients.push_back(client.Work);
        }
    }
    TClientWorkList work = RefuseClientsWithoutBatchFile(clients);
    work.Refused = mixed.Refused + work.Refused;
    work.Refusals = mixed.Refusals + work.Refusals;
    return work;
}

QStringList MixedSubsidiaryRefusals(const QStringList& AClientIDList)
{
    QStringList refusals;
    for (const TClientEntries& client : GroupByClient(AClientIDList))
        if (client.MixedSubsidiaries)
            refusals << MixedSubsidiaryText(client);
    return refusals;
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
