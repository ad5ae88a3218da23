// Importing text as new projects: ".txt" and ".md" files, or the entries of an archive an
// export made (opened with its password). Each file becomes a project named after the file;
// its text is read as UTF-8, UTF-16 with a byte-order mark, or GB18030, sealed under the
// login's passphrase, and every project is inserted in one transaction: all or nothing.
#pragma once

#include "crypto/record_codec.h"
#include "exchange/note_export.h"
#include "store/database.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace talvenor {

// The most note bytes one note can hold: the stored form of that many bytes is the longest
// the codec seals (kMaxBoxTextLength characters, 34 per 16-byte block).
inline constexpr qint64 kMaxNoteBytes = (qint64(kMaxBoxTextLength) + 2) / 34 * 16;
// The largest file an import reads: a note of kMaxNoteBytes ASCII characters as UTF-16
// with its mark. A larger file is refused before it is read; a smaller one whose text
// still makes too long a note is refused when it is sealed.
inline constexpr qint64 kMaxImportFileBytes = 2 * kMaxNoteBytes + 2;
// An archive whose entries together declare more than this, or hold more entries, is
// refused before anything is inflated.
inline constexpr qint64 kMaxArchiveTotalBytes = qint64(1) << 30;
inline constexpr qint64 kMaxArchiveEntries = 100000;
// An entry above kBombCheckBytes that declares more than kMaxCompressionRatio times its
// compressed size is a bomb, not a note: text deflates by a factor of ten or so.
inline constexpr qint64 kBombCheckBytes = qint64(1) << 20;
inline constexpr qint64 kMaxCompressionRatio = 200;
// The longest project name, in characters: what the input box for a new project takes.
inline constexpr qsizetype kMaxProjectNameLength = 32767;

// The text of a file's bytes: UTF-8 after its byte-order mark (which must then be valid
// UTF-8), UTF-16 LE or BE after its mark (which must then be whole, paired UTF-16), valid
// UTF-8 without a mark, and otherwise GB18030 (note bytes). A text holding U+0000 (what
// UTF-16 without a mark gives) is refused: a note ends at its first NUL, so the rest would
// be lost. Returns the empty text and sets text on success; otherwise what is wrong, in
// words for the user (and text is empty).
QString decodeImportedText(QByteArrayView bytes, QString& text);

// The project name for a file: its name without folders and without its last extension,
// control characters as spaces, trimmed, at most kMaxProjectNameLength characters;
// "未命名" when nothing is left.
QString projectNameForFile(const QString& fileName);

// Adds one project per file of paths (each a ".txt" or ".md" file, in any case) to the data
// file open on connection, its text decoded by decodeImportedText and sealed under
// passphrase (a RecordPassphrase). A name that a project has, or that this import gave
// already, gets " (2)", " (3)", ... An empty file becomes a project with an empty note.
// Everything is in one transaction: on any failure (a file that cannot be read, is not
// text or is too long, named in the message; an engine failure) nothing is written.
ExchangeResult importTextFiles(Connection& connection, const QString& passphrase,
                               const QStringList& paths);

// The same for the ".txt" and ".md" entries of the ZIP archive at archivePath, opened with
// password. Folders inside the archive are skipped and an entry in one is named after its
// own file name. The whole import is refused, writing nothing, when: the archive cannot
// be opened; an entry's name is absolute, has a drive letter or a ".." part (the archive
// was not made by an export, and its names cannot be trusted); an entry is not ".txt" or
// ".md"; an entry or the whole declares more than the limits above, or an entry's
// declared size is far beyond what text deflates to (checked before inflating anything);
// an entry gives more than it declared (reading stops there); the password is wrong.
ExchangeResult importArchive(Connection& connection, const QString& passphrase,
                             const QString& archivePath, const QString& password);

} // namespace talvenor
