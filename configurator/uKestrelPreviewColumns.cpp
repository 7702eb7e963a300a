/*
 * Shows the source model's rows and columns unchanged but for their headers, and adds one computed
 * column at the right when the source has an "availqty" column. The added column has no cell in
 * the source, so each method that would map an index to the source handles it first and leaves the
 * rest to the base class.
 */
#include "uKestrelPreviewColumns.h"

#include <cmath>

namespace kestrel {

namespace {

// The query's result names and what the preview calls them.
QString ShownName(const QString& AResultName)
{
    // Both spellings of the on-hand column are listed. A name not in the table is shown as it is.
    static const std::pair<const char*, const char*> Names[] = {
        {"item_sid", "Item SID"},     {"upc", "UPC"},         {"local_upc", "Local UPC"},
        {"ohqty", "On hand"},         {"oh qty", "On hand"},  {"committedqty", "Committed"},
        {"availqty", "Available"},
    };
    for (const auto& [result, shown] : Names)
        if (AResultName.compare(QLatin1String(result), Qt::CaseInsensitive) == 0)
            return QLatin1String(shown);
    return AResultName;
}

}  // namespace

TPreviewColumns::TPreviewColumns(QObject* AParent) : QIdentityProxyModel(AParent) {}

QString TPreviewColumns::SentHeader() { return QStringLiteral("Sent"); }

// The added column sits just past the source's last one: with 5 source columns, numbered 0 to 4,
// it is 5.
int TPreviewColumns::SentColumn() const { return sourceModel() ? sourceModel()->columnCount() : 0; }

// Looks at the source's own headers, since headerData here already gives the renamed ones. It
// searches at each call, so it follows a source whose columns change.
int TPreviewColumns::AvailableColumn() const
{
    if (!sourceModel())
        return -1;
    for (int c = 0; c < sourceModel()->columnCount(); ++c)
        if (sourceModel()->headerData(c, Qt::Horizontal).toString().compare(QLatin1String("availqty"), Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

int TPreviewColumns::columnCount(const QModelIndex& AParent) const
{
    if (AParent.isValid() || !sourceModel())
        return 0;
    return sourceModel()->columnCount() + (AvailableColumn() >= 0 ? 1 : 0);
}

QModelIndex TPreviewColumns::index(int ARow, int AColumn, const QModelIndex& AParent) const
{
    // The base class would look for this column in the source and find none, so the index is made
    // here.
    if (!AParent.isValid() && AColumn == SentColumn() && AvailableColumn() >= 0 && ARow >= 0 && ARow < rowCount())
        return createIndex(ARow, AColumn);
    return QIdentityProxyModel::index(ARow, AColumn, AParent);
}

QModelIndex TPreviewColumns::parent(const QModelIndex& AChild) const
{
    if (AChild.isValid() && AChild.column() == SentColumn())
        return {};
    return QIdentityProxyModel::parent(AChild);
}

// Goes through this class's index and parent, so that a step to or from the added column works.
QModelIndex TPreviewColumns::sibling(int ARow, int AColumn, const QModelIndex& AIndex) const
{
    return index(ARow, AColumn, parent(AIndex));
}

QModelIndex TPreviewColumns::mapToSource(const QModelIndex& AProxyIndex) const
{
    if (AProxyIndex.isValid() && AProxyIndex.column() == SentColumn())
        return {};
    return QIdentityProxyModel::mapToSource(AProxyIndex);
}

QVariant TPreviewColumns::data(const QModelIndex& AIndex, int ARole) const
{
    if (!AIndex.isValid() || AIndex.column() != SentColumn())
        return QIdentityProxyModel::data(AIndex, ARole);
    if (ARole == Qt::TextAlignmentRole)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (ARole != Qt::DisplayRole)
        return {};
    // Text or an empty value in the source counts as nothing to send.
    bool number = false;
    const double available = sourceModel()->index(AIndex.row(), AvailableColumn()).data().toDouble(&number);
    if (!number)
        return QStringLiteral("0");
    // 7.4 gives 7, 2.5 gives 3 and -4 gives 0. The 'f' format keeps a large number such as 1234567
    // out of exponent form.
    const double sent = std::max(0.0, std::round(available));
    return QString::number(sent, 'f', 0);
}

QVariant TPreviewColumns::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
    if (AOrientation != Qt::Horizontal || ARole != Qt::DisplayRole)
        return QIdentityProxyModel::headerData(ASection, AOrientation, ARole);
    if (ASection == SentColumn())
        return SentHeader();
    return ShownName(QIdentityProxyModel::headerData(ASection, AOrientation, ARole).toString());
}

Qt::ItemFlags TPreviewColumns::flags(const QModelIndex& AIndex) const
{
    // The added column can be selected but not edited.
    if (AIndex.isValid() && AIndex.column() == SentColumn())
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return QIdentityProxyModel::flags(AIndex);
}

}  // namespace kestrel
