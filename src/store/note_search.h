// Searching the notes of every project for a text, in memory only: each note is opened
// under the current passphrase, searched and wiped; nothing of it is written anywhere or
// kept, except the lines that match, which the caller shows and then wipes.
#pragma once

#include "store/database.h"

#include <QString>
#include <QStringMatcher>
#include <QStringView>
#include <optional>
#include <vector>

namespace talvenor {

// Case-insensitive search for one text (Chinese, whose characters have no case, and Latin
// alike): the one matching rule of the find bar and of the search of every note.
class TextFinder
{
public:
    explicit TextFinder(const QString& needle);
    const QString& needle() const { return m_needle; }
    bool isEmpty() const { return m_needle.isEmpty(); }
    // The first match at or after from, -1 for none.
    qsizetype indexIn(QStringView text, qsizetype from = 0) const;
    // The start of every match in text, left to right, matches not overlapping.
    std::vector<qsizetype> allIn(QStringView text) const;

private:
    QString m_needle;
    QStringMatcher m_matcher;
};

// One line of a note that holds the text.
struct NoteSearchHit
{
    QString project;  // the project's name
    int line = 0;     // 0-based; lines end at CR LF, a lone CR or LF, as the editor splits them
    int column = 0;   // 0-based character offset of the first match in that line
    int length = 0;   // characters matched
    int matches = 0;  // matches in that line
    QString lineText; // the line, cut to about kHitContext characters around the match
    int lineTextColumn = 0; // where the match starts in lineText
};

struct NoteSearchResult
{
    DbResult status;                 // failure: the data file could not be read
    std::vector<NoteSearchHit> hits; // by project in table order, then by line
    int notesSearched = 0;
    int notesUnopened = 0;  // stored values that are not a sealed note
    bool truncated = false; // more lines matched than the limit
};

// The note the editor holds for the current project, which may be newer than its row.
struct EditorNote
{
    QString project;
    QString text; // plain text, line breaks as stored or as the editor keeps them
};

inline constexpr int kMaxSearchHits = 2000;
inline constexpr int kHitContext = 120;

// Searches the note of every row of the project table, read through connection, opened
// under passphrase (a RecordPassphrase). A project named by editorNote is searched in
// editorNote->text instead of its row. A note that does not open is counted and skipped.
// An empty needle finds nothing. The rows are read on the calling thread (connection is
// only used there) and searched on a thread of its own, ended before this returns. Every plain
// buffer is wiped before this returns; the hits hold only the matching lines, which the caller must
// wipe (clearNoteSearchResult) when it lets them go.
NoteSearchResult searchAllNotes(Connection& connection, const QString& passphrase,
                                const QString& needle,
                                const std::optional<EditorNote>& editorNote = std::nullopt,
                                int maxHits = kMaxSearchHits);

// How a search opens a connection of its own: read-only, its pages read through the
// engine's page cache of bounded size (no mapping that would keep the file resident).
OpenOptions noteSearchOpenOptions();

// Wipes the line texts of result and empties it.
void clearNoteSearchResult(NoteSearchResult& result);

} // namespace talvenor
