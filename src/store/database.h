// The database engine layer: connections, read-only recordsets, statements and
// transactions over the SQLite C API. The only code in the program that calls SQLite;
// every handle is owned by exactly one object here and released by its destructor.
// The one include for users of the layer; each part has a header of its own.
#pragma once

#include "store/connection.h"
#include "store/db_result.h"
#include "store/lock_files.h"
#include "store/recordset.h"
#include "store/transaction_guard.h"
