#pragma once
// The preview's table over the store's inventory query: the query's columns
// under names an administrator reads ("Available", not "AvailQty"), followed
// by "Sent", the quantity the batch carries for the item (a quantity below 0
// goes out as 0, fractions rounded).

#include <QIdentityProxyModel>

namespace kestrel {

class TPreviewColumns : public QIdentityProxyModel {
public:
    explicit TPreviewColumns(QObject* AParent = nullptr);

    // The header of the added column.
    static QString SentHeader();

    int columnCount(const QModelIndex& AParent = {}) const override;
    QModelIndex index(int ARow, int AColumn, const QModelIndex& AParent = {}) const override;
    QModelIndex parent(const QModelIndex& AChild) const override;
    QModelIndex sibling(int ARow, int AColumn, const QModelIndex& AIndex) const override;
    QModelIndex mapToSource(const QModelIndex& AProxyIndex) const override;
    QVariant data(const QModelIndex& AIndex, int ARole = Qt::DisplayRole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& AIndex) const override;

private:
    int SentColumn() const;
    int AvailableColumn() const;  // of the source; -1 when the query has none
};

}  // namespace kestrel
