// The whole texts the main window writes into its editor (login prompts, failure and mode
// notices) and the time stamp they end in. Texts use CR LF line breaks, exactly as shown
// to the user; the editor turns them into its own line breaks when it shows them.
#pragma once

#include "store/data_file_check.h"
#include "store/database.h"

#include <QDateTime>
#include <QString>

namespace talvenor {

// "yyyy年MM月dd日hh:mm:ss分": the stamp every dated notice ends in (hour 00 to 23).
QString noticeTimeStamp(const QDateTime& when);

// The data file belongs to another computer: the notes stay closed.
QString machineMismatchNotice(const QDateTime& when);

// The prompt to log in written at load; initialPassword selects the variant that names the
// initial password of a new data file.
QString loginNotice(bool initialPassword, const QDateTime& when);

// The password of the login no longer matches the one in the data file.
QString passwordMismatchNotice(const QDateTime& when);

// The first record of a new project, and what its editor shows until the user clicks in.
QString welcomeNotice(const QString& projectName);

// Written when the user logs out from the editor's menu.
QString logoutNotice(const QDateTime& when);

// Written when the restore command has put the start-of-run data file back (read-only mode).
QString safeModeNotice(const QDateTime& when);

// Written when the last project has been deleted.
QString emptyListNotice();

// Written when a login finds that the data file cannot be opened.
QString dataFileUnopenedNotice(const QDateTime& when);

// Written when the data file cannot be used as a note data file: names the file, says in
// plain words what is wrong, that the file was left as it was, and where the last backup is
// (backupPath; empty when there is none). Never for a sound file.
QString dataFileProblemNotice(DataFileState state, const QString& path, const QString& backupPath,
                              const QDateTime& when);

// Added to the first notice of a start that took the rights of group and others from the
// data file: a line that says the file is now the user's alone.
QString dataFileMadePrivateRemark();

// Added to the notice shown while logged out when the start's backup was refused because
// its folder (named) belongs to another user or others may write into it.
QString unsafeBackupFolderRemark(const QString& folder);

// Shown after a login when an edit the lock sealed could not be stored then: it is back in
// the editor of project, unsaved, and will be stored at the next switch or close.
// failure says why storing it failed.
QString sealedEditRestoredNotice(const QString& project, const DbResult& failure);

// Asked at a close with nobody logged in while an edit sealed at the lock still could not
// be stored: ending now drops it.
QString sealedEditUnstoredQuestion(const QString& project, const DbResult& failure);

// What a failed engine call means, in plain words, chosen by the kind of its failure: a full
// disk, a read-only file, a file held by another program, a damaged file, and so on.
QString engineFailureInWords(const DbResult& failure);

} // namespace talvenor
