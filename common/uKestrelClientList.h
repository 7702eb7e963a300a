#pragma once
// The clients of a run or a Push Last as the settings give them: "clientids"
// entries ("sbs.store=ID;email") grouped by client ID, without the IDs that
// cannot have a batch file of their own; and the vendor filter of "vendors".

#include <QString>
#include <QStringList>
#include <QVector>

namespace kestrel {

// One Kestrel client of a scan: its ID, the subsidiary and stores mapped to
// it, and the e-mail address(es) its batch goes to.
struct TClientWork {
    QString ClientID;
    QString Subsidiary;
    QStringList Stores;
    QString Email;
};

// The clients of a scan, and the client IDs that cannot have a batch file of
// their own (with the reason, for the log).
struct TClientWorkList {
    QVector<TClientWork> Clients;
    QStringList Refused;
    QStringList Refusals;
};

// The clients of AClientIDList. A client ID mapped to stores of more than one
// subsidiary is refused too: one inventory query reads one subsidiary, so its
// batch would hold the wrong stores' quantities.
TClientWorkList BuildClientList(const QStringList& AClientIDList);
// The refusals of such client IDs in AClientIDList, one per ID naming its
// entries; empty when every client's stores lie in one subsidiary. The window
// and -set refuse to save a list that has any.
QStringList MixedSubsidiaryRefusals(const QStringList& AClientIDList);
// The checked vendor codes of AVendorList ("code=True"), quoted for the
// inventory query's IN list; empty when none is checked.
QString BuildVendorFilter(const QStringList& AVendorList);

}  // namespace kestrel
