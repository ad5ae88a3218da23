// Exporting every note: to a ZIP archive whose entries are AES-256 encrypted (the WinZip
// AE-2 scheme, which 7-Zip, p7zip and bsdtar open), or to a folder of plain text files.
// Each note is one UTF-8 ".txt" named by ExportNameSet. The archive or folder is written
// beside its final name under a temporary one, flushed, and renamed into place only when
// whole; a failure leaves nothing behind and says what failed.
#pragma once

#include "exchange/note_source.h"

#include <QString>
#include <QStringList>

namespace talvenor {

// What an export or an import did.
struct [[nodiscard]] ExchangeResult
{
    bool ok = false;
    QString message;      // on failure: what failed, for the user (Simplified Chinese)
    int count = 0;        // notes exported, or projects added
    QStringList projects; // an import's new project names, in the order added
    // The most notes an export held in plain at one time: 1 for a folder, at most one per
    // core (exportSealingThreads) for an archive.
    int peakPlainNotes = 0;
};

// Writes every note of source into a new ZIP archive at archivePath (replacing a file of
// that name only once the archive is whole): one entry per note, its file name from
// ExportNameSet, its UTF-8 text deflated and encrypted with AES-256 under password's UTF-8
// bytes. The note texts are read in order and sealed in memory on exportSealingThreads()
// threads, each wiped once sealed (never more notes in plain than threads); nothing but the
// encrypted archive reaches the disk. The archive is
// 0600. Note: a ZIP keeps its entry names (the project names) readable; only the texts
// are encrypted. Fails, writing nothing, for an empty password, no notes, a note that
// cannot be read, and any write that fails.
ExchangeResult exportToArchive(NoteSource& source, const QString& archivePath,
                               const QString& password);

// The threads an archive export deflates and encrypts its entries on: one per core, at
// most eight.
int exportSealingThreads();

// Writes every note of source as a plain UTF-8 ".txt" file (0600) into a new folder (0700)
// at folderPath, which must not exist yet. The folder is filled under a temporary name
// beside it and renamed into place when every file is flushed. Fails, leaving nothing,
// when the folder exists, a note cannot be read or any write fails.
ExchangeResult exportToFolder(NoteSource& source, const QString& folderPath);

} // namespace talvenor
