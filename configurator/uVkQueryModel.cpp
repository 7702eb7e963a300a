#include "uVkQueryModel.h"

#include "uVkExcept.h"
#include "uVkLogging.h"

namespace vk {

namespace {

// Numbers stand right-aligned, as a data grid shows them.
bool IsNumber(const QVariant& AValue)
{
    switch (AValue.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

}  // namespace

TVkQueryModel::TVkQueryModel(QObject* AParent, int AChunk) : QAbstractTableModel(AParent), FChunk(qMax(1, AChunk)) {}

TVkQueryModel::~TVkQueryModel() = default;

void TVkQueryModel::SetQuery(std::unique_ptr<kestrel::TKestrelDataset> AQuery)
{
    beginResetModel();
    FRows.clear();
    FQuery = std::move(AQuery);
    FColumns = FQuery ? FQuery->FieldNames() : QStringList();
    endResetModel();
    fetchMore();
}

void TVkQueryModel::Clear()
{
    beginResetModel();
    FRows.clear();
    FRows.squeeze();
    FColumns.clear();
    FQuery.reset();
    endResetModel();
}

int TVkQueryModel::rowCount(const QModelIndex& AParent) const { return AParent.isValid() ? 0 : int(FRows.size()); }

int TVkQueryModel::columnCount(const QModelIndex& AParent) const { return AParent.isValid() ? 0 : int(FColumns.size()); }

QVariant TVkQueryModel::data(const QModelIndex& AIndex, int ARole) const
{
    if (!AIndex.isValid() || AIndex.row() >= FRows.size())
        return {};
    const QVariant value = FRows[AIndex.row()].value(AIndex.column());
    if (ARole == Qt::DisplayRole)
        return value;
    if (ARole == Qt::TextAlignmentRole && IsNumber(value))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant TVkQueryModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
    if (ARole == Qt::DisplayRole && AOrientation == Qt::Horizontal && ASection < FColumns.size())
        return FColumns[ASection];
    return QAbstractTableModel::headerData(ASection, AOrientation, ARole);
}

Qt::ItemFlags TVkQueryModel::flags(const QModelIndex& AIndex) const
{
    return AIndex.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

bool TVkQueryModel::canFetchMore(const QModelIndex& AParent) const
{
    return !AParent.isValid() && FQuery && FQuery->Active() && !FQuery->Eof();
}

void TVkQueryModel::fetchMore(const QModelIndex& AParent)
{
    if (!canFetchMore(AParent))
        return;
    QVector<QVector<QVariant>> rows;
    QString failure;
    try {
        ReadChunk(rows);
    } catch (const std::exception& e) {
        AppLogExc(e, "TVkQueryModel.fetchMore");
        failure = ExceptionMessage(e);
        FQuery->Close();
    }
    if (!rows.isEmpty()) {
        beginInsertRows({}, int(FRows.size()), int(FRows.size() + rows.size() - 1));
        FRows += rows;
        endInsertRows();
    }
    if (!failure.isEmpty())
        emit FetchFailed(failure);
}

void TVkQueryModel::ReadChunk(QVector<QVector<QVariant>>& ARows)
{
    ARows.reserve(FChunk);
    const int columns = int(FColumns.size());
    while (ARows.size() < FChunk && !FQuery->Eof()) {
        QVector<QVariant> row(columns);
        for (int c = 0; c < columns; ++c)
            row[c] = FQuery->Value(c);
        ARows.push_back(std::move(row));
        FQuery->Next();
    }
}

}  // namespace vk
