// The search of every project's note: each stored note is opened into a reused buffer,
// looked at first as note bytes (a note that cannot hold the text is left there,
// unconverted), converted and searched only when it may hold it, and wiped afterwards.
#include "store/note_search.h"

#include "crypto/cp936.h"
#include "crypto/record_opener.h"
#include "crypto/sse2.h"
#include "crypto/wipe.h"
#include "store/statements.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace talvenor {

// ---- TextFinder --------------------------------------------------------------------------

TextFinder::TextFinder(const QString& needle)
    : m_needle(needle), m_matcher(needle, Qt::CaseInsensitive)
{
}

qsizetype TextFinder::indexIn(QStringView text, qsizetype from) const
{
    if (m_needle.isEmpty() || from < 0 || from > text.size())
        return -1;
    return m_matcher.indexIn(text, from);
}

std::vector<qsizetype> TextFinder::allIn(QStringView text) const
{
    std::vector<qsizetype> out;
    for (qsizetype at = indexIn(text, 0); at >= 0; at = indexIn(text, at + m_needle.size()))
        out.push_back(at);
    return out;
}

namespace {

// ---- Which notes can hold the text, judged on their note bytes ------------------------

// For every case-folded character: how many byte sequences of note bytes open to a
// character that folds to it. A character alone in its class can only be matched by its
// own bytes. Each character above the BMP has one sequence of its own, which is not
// listed here (classSize adds it): only those that fold to another are.
const QHash<char32_t, int>& noteFoldClassSizes()
{
    static const QHash<char32_t, int> sizes = [] {
        QHash<char32_t, int> s;
        auto count = [&s](QByteArrayView bytes) {
            const QString c = fromNoteBytes(bytes);
            if (c.size() == 1 && c[0] != QLatin1Char('?') && !c[0].isSurrogate())
                ++s[QChar::toCaseFolded(char32_t(c[0].unicode()))];
        };
        for (int b = 1; b <= 0xFF; ++b) {
            if (b > 0x80 && b < 0xFF)
                continue; // lead bytes
            const char one = char(b);
            count(QByteArrayView(&one, 1));
        }
        for (int lead = 0x81; lead <= 0xFE; ++lead)
            for (int trail = 0x40; trail <= 0xFE; ++trail) {
                if (trail == 0x7F)
                    continue;
                const char two[2] = {char(lead), char(trail)};
                count(QByteArrayView(two, 2));
            }
        // The four-byte sequences of the BMP: lead, digit, lead, digit up to 0x8431A439.
        for (int index = 0; index < 39420; ++index) {
            const char four[4] = {char(0x81 + index / 12600), char(0x30 + index / 1260 % 10),
                                  char(0x81 + index / 10 % 126), char(0x30 + index % 10)};
            count(QByteArrayView(four, 4));
        }
        for (char32_t c = 0x10000; c <= 0x10FFFF; ++c)
            if (QChar::toCaseFolded(c) != c)
                ++s[QChar::toCaseFolded(c)];
        s[u'?'] += 2; // a byte sequence that forms no character also opens as '?'
        return s;
    }();
    return sizes;
}

// How many byte sequences open to a character that matches c whatever the case.
int classSize(char32_t c)
{
    const char32_t folded = QChar::toCaseFolded(c);
    return noteFoldClassSizes().value(folded, 0) + (folded > 0xFFFF ? 1 : 0);
}

// A byte pattern every stored note that holds the needle must contain: the longest run of
// the needle's characters that only their own bytes can match (ASCII letters in either
// case). Text bytes match where (byte | mask) == pattern byte. The pattern may also be
// found across the characters of a note that does not hold the needle (a digit of a
// four-byte sequence, a trail byte that is also a lead): such a note is only converted and
// searched as text, which finds nothing there.
struct BytePattern
{
    QByteArray bytes;
    QByteArray masks;
    bool impossible = false; // no note opened from note bytes can hold the needle
};

BytePattern anchorOf(const QString& needle)
{
    BytePattern best;
    BytePattern run;
    auto endRun = [&] {
        if (run.bytes.size() > best.bytes.size()) {
            best.bytes = run.bytes;
            best.masks = run.masks;
        }
        run.bytes.clear();
        run.masks.clear();
    };
    for (qsizetype i = 0; i < needle.size();) {
        const bool pair =
            needle[i].isHighSurrogate() && i + 1 < needle.size() && needle[i + 1].isLowSurrogate();
        const QStringView piece = QStringView(needle).mid(i, pair ? 2 : 1);
        i += piece.size();
        if (!pair && piece[0].isSurrogate()) {
            // Half a character: it can match half of a pair in the text, but it has no
            // bytes of its own.
            endRun();
            continue;
        }
        const char32_t c = pair ? QChar::surrogateToUcs4(piece[0], piece[1]) : piece[0].unicode();
        const int members = classSize(c);
        if (members == 0) {
            BytePattern none;
            none.impossible = true;
            return none;
        }
        const QByteArray own = toNoteBytes(piece);
        const bool roundTrip = fromNoteBytes(own) == piece && c != U'?';
        if (members == 1 && roundTrip) {
            run.bytes += own;
            run.masks += QByteArray(own.size(), '\0');
        } else if (members == 2 && c < 128 && QChar::isLetter(c)) {
            run.bytes += char(QChar::toLower(c));
            run.masks += char(0x20);
        } else {
            endRun();
        }
    }
    endRun();
    return best;
}

bool matchesAt(const uint8_t* t, const BytePattern& p)
{
    const auto* pb = reinterpret_cast<const uint8_t*>(p.bytes.constData());
    const auto* pm = reinterpret_cast<const uint8_t*>(p.masks.constData());
    for (qsizetype k = 0; k < p.bytes.size(); ++k)
        if ((t[k] | pm[k]) != pb[k])
            return false;
    return true;
}

// Whether bytes hold the pattern anywhere (at a character boundary or not: a superset).
bool containsPattern(QByteArrayView text, const BytePattern& p)
{
    const qsizetype m = p.bytes.size();
    const qsizetype n = text.size();
    if (m == 0)
        return true;
    if (n < m)
        return false;
    const auto* t = reinterpret_cast<const uint8_t*>(text.data());
    const qsizetype last = n - m; // the last start position
    qsizetype i = 0;
#ifdef TALVENOR_SSE2
    // Compare the first and the last byte of the pattern at sixteen starts at once and
    // look closer only where both agree.
    const __m128i first = _mm_set1_epi8(p.bytes[0]);
    const __m128i firstMask = _mm_set1_epi8(p.masks[0]);
    const __m128i lastByte = _mm_set1_epi8(p.bytes[m - 1]);
    const __m128i lastMask = _mm_set1_epi8(p.masks[m - 1]);
    for (; i + 15 <= last; i += 16) {
        const __m128i a =
            _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i)), firstMask);
        const __m128i b = _mm_or_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i + m - 1)), lastMask);
        unsigned bits = unsigned(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, lastByte))));
        while (bits) {
            const int k = std::countr_zero(bits);
            if (matchesAt(t + i + k, p))
                return true;
            bits &= bits - 1;
        }
    }
#endif
    for (; i <= last; ++i)
        if (matchesAt(t + i, p))
            return true;
    return false;
}

// ---- Lines of a matching note ------------------------------------------------------------

bool isLineBreak(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

// Adds a hit for every line of text that holds the needle; false once maxHits is reached.
bool collectHits(const QString& project, QStringView text, const TextFinder& finder, int maxHits,
                 NoteSearchResult& result)
{
    qsizetype scanned = 0; // line breaks before here are counted
    qsizetype lineStart = 0;
    int line = 0;
    NoteSearchHit* current = nullptr;
    for (qsizetype at = finder.indexIn(text, 0); at >= 0;
         at = finder.indexIn(text, at + std::max<qsizetype>(1, finder.needle().size()))) {
        for (; scanned < at; ++scanned) {
            const QChar c = text[scanned];
            if (!isLineBreak(c))
                continue;
            // CR LF is one break.
            if (c == QLatin1Char('\r') && scanned + 1 < text.size() &&
                text[scanned + 1] == QLatin1Char('\n'))
                ++scanned;
            ++line;
            lineStart = scanned + 1;
        }
        if (current && current->line == line) {
            ++current->matches;
            continue;
        }
        if (int(result.hits.size()) >= maxHits) {
            result.truncated = true;
            return false;
        }
        qsizetype lineEnd = at;
        while (lineEnd < text.size() && !isLineBreak(text[lineEnd]))
            ++lineEnd;
        // A long line is shown around its first match.
        const qsizetype from = std::max(lineStart, at - qsizetype(kHitContext) / 3);
        const qsizetype to = std::min(lineEnd, from + qsizetype(kHitContext));
        NoteSearchHit hit;
        hit.project = project;
        hit.line = line;
        hit.column = int(at - lineStart);
        hit.length = int(finder.needle().size());
        hit.matches = 1;
        hit.lineText = text.mid(from, to - from).toString();
        hit.lineTextColumn = int(at - from);
        result.hits.push_back(std::move(hit));
        current = &result.hits.back();
    }
    return true;
}

// The rowids of the rows whose name an earlier row (in table order) has already, read
// from the project-name index alone: there the rows of a name stand together, the first
// in table order first. Sorted; nullopt when the file has no such index.
std::optional<std::vector<qint64>> repeatedRowsFromIndex(Connection& connection)
{
    std::vector<qint64> repeats;
    std::string previous; // reused: no allocation per name
    bool havePrevious = false;
    const DbResult r = connection.forEachIdAndText(
        selectProjectNamesFromIndexSql(), [&](qint64 rowid, std::optional<QByteArrayView> name) {
            if (!name)
                return true;
            if (havePrevious &&
                *name == QByteArrayView(previous.data(), qsizetype(previous.size()))) {
                repeats.push_back(rowid);
                return true;
            }
            previous.assign(name->data(), size_t(name->size()));
            havePrevious = true;
            return true;
        });
    if (!r)
        return std::nullopt;
    std::sort(repeats.begin(), repeats.end());
    return repeats;
}

} // namespace

NoteSearchResult searchAllNotes(Connection& connection, const QString& passphrase,
                                const QString& needle, const std::optional<EditorNote>& editorNote,
                                int maxHits)
{
    NoteSearchResult result;
    if (needle.isEmpty() || passphrase.isEmpty())
        return result;
    const TextFinder finder(needle);
    const BytePattern anchor = anchorOf(needle);
    RecordOpener opener(passphrase);
    QByteArray plain; // reused for every note, wiped between them
    QString text;     // a note converted for the search, wiped after it
    bool full = false;
    // The window opens the first row of a name; a later one is never shown, so it is not
    // searched. Which rows repeat a name is read from the index first, so the rows are
    // not told apart by a set of every name (for 100,000 short notes that set cost a
    // sixth of the search); a file without the index keeps that set.
    const std::optional<std::vector<qint64>> repeats = repeatedRowsFromIndex(connection);
    QSet<QString> seen;
    const QByteArray editorProject = editorNote ? editorNote->project.toUtf8() : QByteArray();

    const auto visit = [&](qint64 rowid, std::optional<QByteArrayView> nameColumn,
                           std::optional<QByteArrayView> storedColumn) {
        if (!nameColumn)
            return true;
        const QByteArrayView name = *nameColumn;
        if (repeats) {
            if (std::binary_search(repeats->begin(), repeats->end(), rowid))
                return true;
        } else {
            const QString project = QString::fromUtf8(name);
            if (seen.contains(project))
                return true;
            seen.insert(project);
        }
        ++result.notesSearched;
        if (editorNote && name == QByteArrayView(editorProject)) {
            full = !collectHits(editorNote->project, editorNote->text, finder, maxHits, result);
            return !full;
        }
        const QByteArrayView stored = storedColumn ? *storedColumn : QByteArrayView();
        if (stored.isEmpty())
            return true; // an empty note
        if (!opener.open(stored, plain)) {
            ++result.notesUnopened;
            return true;
        }
        if (anchor.impossible || !containsPattern(plain, anchor))
            return true;
        text = fromNoteBytes(plain);
        full = !collectHits(QString::fromUtf8(name), text, finder, maxHits, result);
        wipeText(text);
        return !full;
    };
    result.status = connection.forEachIdAndTwoTexts(selectRecordsWithRowidSql(), visit);
    wipeBytes(plain.data(), size_t(plain.size()));
    wipeText(text);
    return result;
}

OpenOptions noteSearchOpenOptions()
{
    OpenOptions options;
    options.readOnly = true;
    // Read through the engine's page cache of bounded size, not a mapping: a mapping
    // leaves every page it read resident until the connection closes (the whole file, a
    // gigabyte and more). A copy of each page costs the search little.
    options.mapped = false;
    options.unshared = true; // the search's own connection, on the thread that searches
    return options;
}

void clearNoteSearchResult(NoteSearchResult& result)
{
    for (NoteSearchHit& hit : result.hits)
        wipeText(hit.lineText);
    result.hits.clear();
    result.notesSearched = 0;
    result.notesUnopened = 0;
    result.truncated = false;
}

} // namespace talvenor
