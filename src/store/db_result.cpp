// Failure kinds: from the engine's result codes and the system's error numbers, and in words.
#include "store/db_result.h"

#include <sqlite3.h>

#include <cerrno>

namespace talvenor {

// Only the primary code in the low byte picks the kind, so each extended code falls into its
// family. For example, SQLITE_BUSY_SNAPSHOT (517) masked with 0xff gives 5, SQLITE_BUSY, and so
// Busy.
DbFailure failureKindOfEngineCode(int engineCode)
{
    switch (engineCode & 0xff) { // the primary code of an extended one
    // ROW and DONE are a step's normal outcomes, so a step's result passed in unchanged reports no
    // failure.
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
        return DbFailure::None;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return DbFailure::Busy;
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return DbFailure::ReadOnly;
    case SQLITE_FULL:
        return DbFailure::Full;
    // Only this case compares the whole extended code. SQLITE_IOERR_NOMEM becomes Other, and every
    // other I/O extended code becomes IoError.
    case SQLITE_IOERR:
        // The engine reports a failed allocation of its own inside the pager as an I/O error.
        return engineCode == SQLITE_IOERR_NOMEM ? DbFailure::Other : DbFailure::IoError;
    case SQLITE_CORRUPT:
    // A file that is no database at all is reported as damaged, like a corrupt one.
    case SQLITE_NOTADB:
        return DbFailure::Corrupt;
    case SQLITE_CANTOPEN:
        return DbFailure::CantOpen;
    case SQLITE_TOOBIG:
        return DbFailure::TooBig;
    case SQLITE_CONSTRAINT:
        return DbFailure::Constraint;
    // Unlisted codes land here, plain SQLITE_ERROR among them. engineFailure is the one place that
    // turns SQLITE_ERROR from a prepare into MissingTable instead.
    default:
        return DbFailure::Other;
    }
}

// Unknown numbers fall to the default, so a failed file step always gets a failure kind and never
// None.
DbFailure failureKindOfSystemError(int systemError)
{
#ifdef _WIN32
    switch (systemError) {
    case 112: // ERROR_DISK_FULL
    case 39:  // ERROR_HANDLE_DISK_FULL
        return DbFailure::Full;
    case 5:  // ERROR_ACCESS_DENIED
    case 19: // ERROR_WRITE_PROTECT
        return DbFailure::ReadOnly;
    case 32: // ERROR_SHARING_VIOLATION
    case 33: // ERROR_LOCK_VIOLATION
        return DbFailure::Busy;
    case 2: // ERROR_FILE_NOT_FOUND
    case 3: // ERROR_PATH_NOT_FOUND
        return DbFailure::CantOpen;
    default:
        return DbFailure::IoError;
    }
#else
    switch (systemError) {
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
    case EFBIG:
        return DbFailure::Full;
    case EACCES:
    case EPERM:
    case EROFS:
        return DbFailure::ReadOnly;
    case EBUSY:
    case ETXTBSY:
        return DbFailure::Busy;
    case ENOENT:
    case ENOTDIR:
    case EISDIR:
    case ELOOP:
    // A create-new step that meets an entry of that name already there counts as unable to open
    // its file.
    case EEXIST:
        return DbFailure::CantOpen;
    default:
        return DbFailure::IoError;
    }
#endif
}

// Only None yields empty text. CantOpen and Closed share one message, and Other leaves the switch
// for the generic text at the end.
QString dbFailureInWords(DbFailure kind)
{
    switch (kind) {
    case DbFailure::None:
        return QString();
    case DbFailure::Full:
        return QStringLiteral("磁盘已满");
    case DbFailure::ReadOnly:
        return QStringLiteral("数据文件是只读的或没有写入权限");
    case DbFailure::Busy:
        return QStringLiteral("数据文件正被其他程序占用");
    case DbFailure::Corrupt:
        return QStringLiteral("数据文件已损坏");
    case DbFailure::IoError:
        return QStringLiteral("读写磁盘时出错");
    case DbFailure::CantOpen:
    case DbFailure::Closed:
        return QStringLiteral("数据文件无法打开");
    case DbFailure::MissingTable:
        return QStringLiteral("数据文件缺少记事数据表");
    case DbFailure::TooBig:
        return QStringLiteral("记录过大，超出了数据文件的上限");
    case DbFailure::Constraint:
        return QStringLiteral("数据文件的约束拒绝了这次写入");
    case DbFailure::Other:
        break;
    }
    // This also covers any value outside the enum, so every path returns text.
    return QStringLiteral("数据库引擎拒绝了这次操作");
}

// The names are spelled like the enumerators. Other, and any value outside the enum, reach the
// final return.
const char* dbFailureName(DbFailure kind)
{
    switch (kind) {
    case DbFailure::None:
        return "None";
    case DbFailure::Busy:
        return "Busy";
    case DbFailure::ReadOnly:
        return "ReadOnly";
    case DbFailure::Full:
        return "Full";
    case DbFailure::IoError:
        return "IoError";
    case DbFailure::Corrupt:
        return "Corrupt";
    case DbFailure::CantOpen:
        return "CantOpen";
    case DbFailure::TooBig:
        return "TooBig";
    case DbFailure::Constraint:
        return "Constraint";
    case DbFailure::MissingTable:
        return "MissingTable";
    case DbFailure::Closed:
        return "Closed";
    case DbFailure::Other:
        break;
    }
    return "Other";
}
} // namespace talvenor
