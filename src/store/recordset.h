// A read-only result of one query, read row by row, whose only listed columns are read from the
// file when asked for; the engine statement it holds is released at the end of the rows.
#pragma once

#include "store/connection.h"

#include <QString>
#include <QStringView>
#include <initializer_list>
#include <memory>
#include <optional>

namespace talvenor {

// A read-only result of one query, positioned on its first row. Rows are read one at a
// time as the recordset moves, and a column that the query only lists (as "select *" lists
// every column) is read from the file only when its value is asked for: listing the
// projects never reads a note, however long. While open it holds the engine's statement:
// the connection may run statements meanwhile (a row may be rewritten while it is read),
// and a recordset that outlives its connection only fails its reads. At the end of the
// rows the statement is released.
class Recordset
{
public:
    Recordset();
    ~Recordset();
    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;

    // Runs query on connection, its parameters ?1, ?2, ... taking values in order (the
    // values never pass through the query's text). On failure the recordset stays closed
    // and is at EOF.
    DbResult open(const QString& query, Connection& connection,
                  std::initializer_list<QStringView> values = {});
    bool isOpen() const;
    // True when there is no current row (empty result, past the last row, or closed).
    bool isEOF() const;
    // True for an empty result and a closed recordset: there was never a current row.
    bool isBOF() const;
    // The current row's column at 0-based position as text; nullopt (a failed read)
    // for Null, a missing column, no current row, or a value the file could not give.
    std::optional<QString> field(int position) const;
    int columnCount() const;
    // Advances to the next row; EOF after the last (also when the engine fails to give
    // the next row). No-op at EOF.
    void moveNext();
    void close();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
} // namespace talvenor
