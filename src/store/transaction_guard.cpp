// TransactionGuard: BEGIN IMMEDIATE when made, ROLLBACK when it goes uncommitted.
#include "store/transaction_guard.h"

namespace talvenor {

TransactionGuard::TransactionGuard(Connection& connection) : m_connection(connection)
{
    // If BEGIN IMMEDIATE fails, m_began stays false: the destructor then issues no ROLLBACK and
    // commit returns a failure.
    m_began = static_cast<bool>(m_connection.execute(QStringLiteral("BEGIN IMMEDIATE")));
}

TransactionGuard::~TransactionGuard()
{
    if (m_began && !m_done)
        (void)m_connection.execute(QStringLiteral("ROLLBACK"));
}

bool TransactionGuard::began() const
{
    return m_began;
}

DbResult TransactionGuard::commit()
{
    if (!m_began)
        return DbResult::failure(DbFailure::Other, QStringLiteral("no transaction"));
    // A commit after one that succeeded returns success without issuing another COMMIT.
    if (m_done)
        return DbResult::success();
    DbResult r = m_connection.execute(QStringLiteral("COMMIT"));
    // A failed COMMIT leaves m_done false, so the destructor still rolls back.
    if (r)
        m_done = true;
    return r;
}
} // namespace talvenor
