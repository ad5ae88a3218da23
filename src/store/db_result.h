// The outcome of every engine call and file step: success, or the kind of failure (taken from
// the engine's extended result code or the system's error number) with the engine's own words,
// and the kind in plain words for the user.
#pragma once

#include <QString>

namespace talvenor {

// What kind of failure an engine call or a file step met, taken from the engine's extended
// result code (or the system's error number for a file step). Messages are chosen by kind,
// never by the wording of the engine's text.
enum class DbFailure {
    None,         // no failure
    Busy,         // another connection or program holds the file (busy, locked)
    ReadOnly,     // the file or its folder cannot be written (rights, read-only medium)
    Full,         // the disk, or the file's size limit, is full
    IoError,      // reading or writing the disk failed
    Corrupt,      // the file is damaged, or no database at all
    CantOpen,     // the file (or its journal) cannot be opened or is missing
    TooBig,       // a value is too large for the engine
    Constraint,   // a constraint of the file refused the change
    MissingTable, // the file lacks a table or column a statement names (no note data file)
    Closed,       // the connection is not open
    Other,        // anything else the engine or the system refused
};

// The outcome of an engine call: success, or the kind of failure with the engine's text
// (and its extended result code, 0 when the failure came from elsewhere).
struct [[nodiscard]] DbResult
{
    bool ok = true;
    QString error;
    DbFailure kind = DbFailure::None;
    int engineCode = 0;
    static DbResult success() { return {}; }
    static DbResult failure(DbFailure kind, QString text, int engineCode = 0)
    {
        return {false, std::move(text), kind, engineCode};
    }
    explicit operator bool() const { return ok; }
};

// The kind of failure an engine result code stands for (primary or extended code).
DbFailure failureKindOfEngineCode(int engineCode);
// The kind of failure a system error number stands for (errno on Unix, GetLastError on
// Windows); IoError for anything unknown, also for 0.
DbFailure failureKindOfSystemError(int systemError);
// The kind in plain words for the user, in the program's language (Simplified Chinese):
// "磁盘已满", "数据文件正被其他程序占用", ... Never empty; the empty text for None.
QString dbFailureInWords(DbFailure kind);
// A stable English name of the kind ("Busy", "Full", ...), for test output and details.
const char* dbFailureName(DbFailure kind);
} // namespace talvenor
