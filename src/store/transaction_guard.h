// A transaction bound to a scope: begun when the guard is made, rolled back when the guard goes
// unless it was committed.
#pragma once

#include "store/connection.h"

namespace talvenor {

// Begins a transaction (BEGIN IMMEDIATE, so a writer never deadlocks halfway); rolls it
// back on destruction unless commit() succeeded.
class TransactionGuard
{
public:
    explicit TransactionGuard(Connection& connection);
    ~TransactionGuard();
    TransactionGuard(const TransactionGuard&) = delete;
    TransactionGuard& operator=(const TransactionGuard&) = delete;
    bool began() const;
    // Commits; on failure the transaction is still open and is rolled back later.
    DbResult commit();

private:
    Connection& m_connection;
    bool m_began = false;
    bool m_done = false;
};

} // namespace talvenor
