#pragma once
// A read-only table over a forward-only query: rows are read from the
// dataset in chunks as a view scrolls to them, so that a store of 200,000
// items is never read whole just to show its first screen.

#include "uKestrelRPro9ConnectorSQLs.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <memory>

namespace vk {

class TVkQueryModel : public QAbstractTableModel {
    Q_OBJECT

public:
    static constexpr int DefaultChunk = 256;

    explicit TVkQueryModel(QObject* AParent = nullptr, int AChunk = DefaultChunk);
    ~TVkQueryModel() override;

    // Takes an open dataset: its result names become the columns and its
    // first chunk of rows is read at once.
    void SetQuery(std::unique_ptr<kestrel::TKestrelDataset> AQuery);
    // Frees the dataset and forgets its rows.
    void Clear();
    bool HasQuery() const { return FQuery != nullptr; }
    int Chunk() const { return FChunk; }

    int rowCount(const QModelIndex& AParent = {}) const override;
    int columnCount(const QModelIndex& AParent = {}) const override;
    QVariant data(const QModelIndex& AIndex, int ARole = Qt::DisplayRole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& AIndex) const override;
    bool canFetchMore(const QModelIndex& AParent = {}) const override;
    // Reads the next chunk; a database failure is logged, ends the reading
    // and is told through FetchFailed (it never leaves the view's call).
    void fetchMore(const QModelIndex& AParent = {}) override;

signals:
    void FetchFailed(const QString& AMessage);

private:
    // Appends up to one chunk of rows; what was read stays when a row fails.
    void ReadChunk(QVector<QVector<QVariant>>& ARows);

    int FChunk;
    std::unique_ptr<kestrel::TKestrelDataset> FQuery;
    QStringList FColumns;
    QVector<QVector<QVariant>> FRows;
};

}  // namespace vk
