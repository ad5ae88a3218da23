// The project list's model: the names as one list of texts, with the combo box's edits
// (insert, remove, set a text) and a direct search of the names.
#include "ui/main/project_list_model.h"

namespace talvenor {

ProjectListModel::ProjectListModel(QObject* parent) : QAbstractListModel(parent) {}

// Taken by value and moved in, so a caller passing std::move hands over its list without a copy.
// The single reset makes views reread everything once.
void ProjectListModel::setNames(QStringList names)
{
    beginResetModel();
    m_names = std::move(names);
    endResetModel();
}

void ProjectListModel::appendNames(QStringList names)
{
    // Returns early on an empty list, because beginInsertRows would otherwise get a last row below
    // its first.
    if (names.isEmpty())
        return;
    // The new rows start at the old size: with 3 names and 2 added, rows 3 to 4 are announced.
    const int first = int(m_names.size());
    beginInsertRows(QModelIndex(), first, first + int(names.size()) - 1);
    if (m_names.isEmpty())
        m_names = std::move(names); // the usual case: no copy of 100,000 names
    else
        m_names += names;
    endInsertRows();
}

int ProjectListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_names.size());
}

QVariant ProjectListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() != 0 || index.row() >= m_names.size() ||
        (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    return m_names.at(index.row());
}

bool ProjectListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.column() != 0 || index.row() >= m_names.size() ||
        (role != Qt::DisplayRole && role != Qt::EditRole))
        return false;
    // The Display and Edit roles share the one text, so dataChanged reports both.
    m_names[index.row()] = value.toString();
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

Qt::ItemFlags ProjectListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

bool ProjectListModel::insertRows(int row, int count, const QModelIndex& parent)
{
    // row may equal the size, which appends the rows at the end; a count of zero or less is
    // refused.
    if (parent.isValid() || row < 0 || row > m_names.size() || count <= 0)
        return false;
    beginInsertRows(QModelIndex(), row, row + count - 1);
    m_names.insert(row, count, QString());
    endInsertRows();
    return true;
}

bool ProjectListModel::removeRows(int row, int count, const QModelIndex& parent)
{
    // The range must lie inside the list: with 5 names, row 3 and count 3 would reach row 6, so
    // the call is refused.
    if (parent.isValid() || row < 0 || count <= 0 || row + count > m_names.size())
        return false;
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    m_names.remove(row, count);
    endRemoveRows();
    return true;
}

QModelIndexList ProjectListModel::match(const QModelIndex& start, int role, const QVariant& value,
                                        int hits, Qt::MatchFlags flags) const
{
    // Keeps the low four bits, where Qt puts the match type, leaving out the case, wrap and
    // recursion flags.
    const int type = int(flags & 0x0F);
    // Wildcard, regular-expression, non-text or other-model searches go to the base class.
    const bool direct =
        (role == Qt::DisplayRole || role == Qt::EditRole) && start.isValid() &&
        start.model() == this && start.column() == 0 &&
        value.metaType().id() == QMetaType::QString &&
        (type == Qt::MatchExactly || type == Qt::MatchFixedString || type == Qt::MatchStartsWith ||
         type == Qt::MatchEndsWith || type == Qt::MatchContains);
    if (!direct)
        return QAbstractListModel::match(start, role, value, hits, flags);

    const QString text = value.toString();
    const Qt::CaseSensitivity cs =
        flags.testFlag(Qt::MatchCaseSensitive) ? Qt::CaseSensitive : Qt::CaseInsensitive;
    auto matches = [&](const QString& name) {
        switch (type) {
        case Qt::MatchExactly:
            // Exact matching ignores MatchCaseSensitive.
            return name == text; // as the base class compares the values: case counts
        case Qt::MatchFixedString:
            return name.compare(text, cs) == 0;
        case Qt::MatchStartsWith:
            return name.startsWith(text, cs);
        case Qt::MatchEndsWith:
            return name.endsWith(text, cs);
        default:
            // Only MatchContains can reach this case after the direct check.
            return name.contains(text, cs);
        }
    };
    // As the base class: from start to the end, then (wrapping) from the top to start.
    QModelIndexList result;
    const bool all = hits == -1;
    const bool wrap = flags.testFlag(Qt::MatchWrap);
    int from = start.row();
    int to = int(m_names.size());
    // With 5 names, start at row 3 and wrap set, rows 3 and 4 are searched first, then rows 0 to
    // 2; without wrap, only rows 3 and 4 are searched.
    for (int pass = 0; pass < (wrap ? 2 : 1); ++pass) {
        // With hits of -1 the loop collects every match; otherwise it stops once hits results are
        // held, across both passes.
        for (int r = from; r < to && (all || result.size() < hits); ++r)
            if (matches(m_names.at(r)))
                result.append(index(r, 0));
        from = 0;
        to = start.row();
    }
    return result;
}

} // namespace talvenor
