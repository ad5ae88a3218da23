// The model behind the project list (Combo1): the names in one list of texts, filled in
// one step. A list of 100,000 projects costs a few megabytes and fills at once, where the
// combo box's own model would make an item object of every name; and typing a name's
// first characters into the opened list finds it by comparing the texts directly.
#pragma once

#include <QAbstractListModel>
#include <QStringList>

namespace talvenor {

class ProjectListModel final : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit ProjectListModel(QObject* parent = nullptr);

    // Replaces every name at once (one reset, not one insertion per name).
    void setNames(QStringList names);
    // Adds names at the end in one insertion.
    void appendNames(QStringList names);
    const QStringList& names() const { return m_names; }

    // The list model as the combo box uses it: one column of texts, Display and Edit role
    // alike; rows may be inserted (empty), removed and given a text.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    // The same answers as the base class's search, found by comparing the names directly
    // for a text searched exactly, as a fixed string, or as a beginning, an ending or a
    // part (the combo box's find and the list's keyboard search); anything else is left to
    // the base class.
    QModelIndexList match(const QModelIndex& start, int role, const QVariant& value, int hits = 1,
                          Qt::MatchFlags flags = Qt::MatchFlags(Qt::MatchStartsWith |
                                                                Qt::MatchWrap)) const override;

private:
    QStringList m_names;
};

} // namespace talvenor
