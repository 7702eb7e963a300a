/*
 * Turns the record of a finished run into the few lines a terminal shows. RunOnceSummary puts the
 * outcome, clients and uploads into one line from ClientsLine and UploadsLine, and sorts the rest
 * into output and error lines. It only reads its arguments and keeps no state.
 */
#include "uKestrelRunOnceSummary.h"

#include <QMap>

namespace kestrel {

namespace {

// A terminal line lists at most this many clients by name.
constexpr int NamedClientsAtMost = 10;

// Only exactly 1 takes the singular, so 0 gives "0 lines".
QString Counted(qsizetype ACount, const char* AOne, const char* AMany)
{
    return QStringLiteral("%1 %2").arg(ACount).arg(QLatin1String(ACount == 1 ? AOne : AMany));
}

// "2 clients, 312 lines written (ABC 300, DEF 12, GHI no batch)"
QString ClientsLine(const TRunRecord& ARun)
{
    if (ARun.Clients.isEmpty())
        return QStringLiteral("no client was scanned");
    QStringList named;
    for (const TClientRecord& client : ARun.Clients) {
        // Checked before a name is added: ten clients are all named, and eleven give ten names and
        // "...". The counts in front still cover every client.
        if (named.size() == NamedClientsAtMost) {
            named << QStringLiteral("...");
            break;
        }
        // A client with an empty batch shows as "DEF 0", which differs from one that got no batch.
        named << client.ClientID + QLatin1Char(' ') + (client.Failed ? QStringLiteral("no batch") : QString::number(client.Written));
    }
    return QStringLiteral("%1, %2 written (%3)")
        .arg(Counted(ARun.Clients.size(), "client", "clients"), Counted(ARun.RowsWritten(), "line", "lines"),
             named.join(QStringLiteral(", ")));
}

// "uploads: FTP 2 sent, e-mail 1 sent, 1 failed"
QString UploadsLine(const TRunRecord& ARun)
{
    // QMap sorts by key, so this list keeps the channels in the order the run first met them.
    QStringList order;
    QMap<QString, std::pair<int, int>> counts;  // channel -> (sent, failed)
    for (const TClientRecord& client : ARun.Clients)
        for (const TChannelRecord& channel : client.Channels) {
            if (!counts.contains(channel.Channel))
                order << channel.Channel;
            // A new channel starts at 0 and 0, and the references let the next line count straight
            // into the map.
            auto& [sent, failed] = counts[channel.Channel];
            ++(channel.Ok ? sent : failed);
        }
    if (order.isEmpty())
        return QStringLiteral("uploads: none");
    QStringList parts;
    for (const QString& channel : order) {
        const auto [sent, failed] = counts.value(channel);
        QStringList tally;
        // A zero count is left out. FTP sent twice and e-mail failed once give "uploads: FTP 2
        // sent; e-mail 1 failed".
        if (sent > 0)
            tally << QStringLiteral("%1 sent").arg(sent);
        if (failed > 0)
            tally << QStringLiteral("%1 failed").arg(failed);
        parts << channel + QLatin1Char(' ') + tally.join(QStringLiteral(", "));
    }
    return QStringLiteral("uploads: ") + parts.join(QStringLiteral("; "));
}

}  // namespace

TRunOnceSummary RunOnceSummary(const TRunRecord& ARun, const QString& AClosingLine, const QString& AFailureReason,
                               const QStringList& AWarnings)
{
    TRunOnceSummary summary;
    // TRunRecorder::End fills in the outcome, so a record that did not get that far has none.
    const QString outcome = ARun.Outcome.isEmpty() ? QStringLiteral("not run") : ARun.Outcome;
    summary.Out << QStringLiteral("Run %1 -- %2; %3").arg(outcome, ClientsLine(ARun), UploadsLine(ARun));
    if (!AClosingLine.isEmpty())
        summary.Out << QStringLiteral("Last line of the log: ") + AClosingLine;
    for (const QString& warning : AWarnings)
        summary.Err << QStringLiteral("Warning: ") + warning;
    if (!AFailureReason.isEmpty())
        summary.Err << QStringLiteral("Reason: ") + AFailureReason;
    return summary;
}

}  // namespace kestrel
