// The search of every project's note: one thread reads the rows and passes their stored
// forms on in batches; another opens each note into a reused buffer, looks at it first as
// note bytes (a note that cannot hold the text is left there, unconverted), converts and
// searches it only when it may hold it, and wipes it afterwards.
#include "store/note_search.h"

#include "crypto/cp936.h"
#include "crypto/record_opener.h"
#include "crypto/sse2.h"
#include "crypto/wipe.h"
#include "store/statements.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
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

// The names met so far in the table's order, as their bytes: whether a row's name was met
// before, in one probe of an open-addressing table, without an allocation or a conversion
// per name. The table is far larger than the processor's nearer caches and the notes
// stream through them, so a probe found its slot evicted each time: the caller asks for
// the slot (prefetch) a row ahead of the probe.
class SeenNames
{
public:
    static size_t hashOf(QByteArrayView name)
    {
        return std::hash<std::string_view>{}(std::string_view(name.data(), size_t(name.size())));
    }
    void prefetch(size_t hash) const
    {
#if defined(__GNUC__)
        if (!m_slots.empty())
            __builtin_prefetch(&m_slots[hash & (m_slots.size() - 1)]);
#else
        (void)hash;
#endif
    }
    // True when an earlier call was given the same bytes; otherwise remembers them. hash
    // is hashOf(name).
    bool seenBefore(QByteArrayView name, size_t hash)
    {
        if (2 * (m_count + 1) > m_slots.size())
            grow();
        const size_t mask = m_slots.size() - 1;
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            Slot& slot = m_slots[at];
            if (slot.length == kEmpty) {
                slot.hash = uint32_t(hash);
                slot.length = uint32_t(name.size());
                slot.offset = m_bytes.size();
                m_bytes.append(name.data(), size_t(name.size()));
                ++m_count;
                return false;
            }
            if (slot.hash == uint32_t(hash) && slot.length == uint32_t(name.size()) &&
                std::memcmp(m_bytes.data() + slot.offset, name.data(), size_t(name.size())) == 0)
                return true;
        }
    }

private:
    static constexpr uint32_t kEmpty = UINT32_MAX; // longer than any text the engine holds
    struct Slot
    {
        uint64_t offset = 0; // of the name's bytes in m_bytes
        uint32_t hash = 0;   // the low bits of its hash
        uint32_t length = kEmpty;
    };
    // Doubles the table (at least 1,024 slots), which stays at most half full.
    void grow()
    {
        std::vector<Slot> old =
            std::exchange(m_slots, std::vector<Slot>(std::max<size_t>(1024, 2 * m_slots.size())));
        const size_t mask = m_slots.size() - 1;
        for (const Slot& slot : old) {
            if (slot.length == kEmpty)
                continue;
            size_t at = hashOf(QByteArrayView(m_bytes.data() + slot.offset, slot.length)) & mask;
            while (m_slots[at].length != kEmpty)
                at = (at + 1) & mask;
            m_slots[at] = slot;
        }
    }
    std::vector<Slot> m_slots; // a power of two in size
    std::string m_bytes;       // every name met, one after another
    size_t m_count = 0;
};

// ---- Reading and searching on two threads ------------------------------------------------

// Rows passed from the thread that reads the table to the one that opens and searches the
// notes: each row's name and stored form (cipher text, never plain) copied one after
// another, in table order.
struct RowBatch
{
    struct Row
    {
        size_t name = 0;
        size_t nameSize = 0;
        size_t stored = 0;
        size_t storedSize = 0;
        bool editorRow = false; // the project the editor holds: its text is searched instead
    };
    QByteArrayView nameOf(const Row& row) const
    {
        return {bytes.data() + row.name, qsizetype(row.nameSize)};
    }
    QByteArrayView storedOf(const Row& row) const
    {
        return {bytes.data() + row.stored, qsizetype(row.storedSize)};
    }
    void add(QByteArrayView name, QByteArrayView stored, bool editorRow)
    {
        Row row;
        row.name = bytes.size();
        row.nameSize = size_t(name.size());
        row.stored = row.name + row.nameSize;
        row.storedSize = size_t(stored.size());
        row.editorRow = editorRow;
        bytes.append(name.data(), row.nameSize);
        bytes.append(stored.data(), row.storedSize);
        rows.push_back(row);
    }
    std::string bytes;
    std::vector<Row> rows;
};

// A batch is handed on once it holds this much (at least one row, however long). Smaller
// batches cost a wake-up of the other thread every few rows: at 256 KB that made the
// reading of 100,000 short notes a fifth slower.
constexpr size_t kBatchBytes = 1024 * 1024;

// The batches between the two threads: the reader fills a free one and hands it on, the
// searcher empties it and gives it back. The reader ends the stream; the searcher may stop
// it early (the hits are full), and then nothing more is read.
class BatchPipe
{
public:
    BatchPipe()
    {
        for (RowBatch& batch : m_batches)
            m_free.push_back(&batch);
    }
    // An empty batch to fill; nullptr once the searcher has stopped.
    RowBatch* takeFree()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_stopped || !m_free.empty(); });
        if (m_stopped)
            return nullptr;
        RowBatch* batch = m_free.front();
        m_free.pop_front();
        batch->bytes.clear();
        batch->rows.clear();
        return batch;
    }
    void handOn(RowBatch* batch)
    {
        {
            std::lock_guard lock(m_mutex);
            m_full.push_back(batch);
        }
        m_changed.notify_all();
    }
    // The reader has handed on its last batch.
    void finish()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_changed.notify_all();
    }
    // The next batch in table order; nullptr at the end of the stream.
    RowBatch* takeFull()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_finished || !m_full.empty(); });
        if (m_full.empty())
            return nullptr;
        RowBatch* batch = m_full.front();
        m_full.pop_front();
        return batch;
    }
    void giveBack(RowBatch* batch)
    {
        {
            std::lock_guard lock(m_mutex);
            m_free.push_back(batch);
        }
        m_changed.notify_all();
    }
    // The searcher wants no more rows.
    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::array<RowBatch, 3> m_batches;
    std::deque<RowBatch*> m_free;
    std::deque<RowBatch*> m_full;
    bool m_finished = false;
    bool m_stopped = false;
};

// The searching side: opens each note into a reused buffer, converts and searches only
// what may hold the text, and wipes every plain buffer it used when it ends.
class NoteSearcher
{
public:
    NoteSearcher(const QString& passphrase, const QString& needle,
                 const std::optional<EditorNote>& editorNote, int maxHits, NoteSearchResult& result)
        : m_finder(needle), m_anchor(anchorOf(needle)), m_opener(passphrase),
          m_editorNote(editorNote), m_maxHits(maxHits), m_result(result)
    {
    }
    ~NoteSearcher()
    {
        wipeBytes(m_plain.data(), size_t(m_plain.size()));
        wipeText(m_text);
    }
    // Searches every batch the pipe brings, stopping it once the hits are full.
    void run(BatchPipe& pipe)
    {
        while (RowBatch* batch = pipe.takeFull()) {
            bool more = true;
            const std::vector<RowBatch::Row>& rows = batch->rows;
            // The name's slot is asked for a row ahead of its lookup.
            size_t nextHash = rows.empty() ? 0 : SeenNames::hashOf(batch->nameOf(rows[0]));
            for (size_t i = 0; i < rows.size() && more; ++i) {
                const size_t hash = nextHash;
                if (i + 1 < rows.size()) {
                    nextHash = SeenNames::hashOf(batch->nameOf(rows[i + 1]));
                    m_seen.prefetch(nextHash);
                }
                // The window opens the first row of a name; a later one is never shown,
                // so it is not searched.
                if (!m_seen.seenBefore(batch->nameOf(rows[i]), hash))
                    more = searchRow(*batch, rows[i]);
            }
            pipe.giveBack(batch);
            if (!more) {
                pipe.stop();
                return;
            }
        }
    }

private:
    // False once the hits are full.
    bool searchRow(const RowBatch& batch, const RowBatch::Row& row)
    {
        ++m_result.notesSearched;
        if (row.editorRow)
            return collectHits(m_editorNote->project, m_editorNote->text, m_finder, m_maxHits,
                               m_result);
        const QByteArrayView stored = batch.storedOf(row);
        if (stored.isEmpty())
            return true; // an empty note
        if (!m_opener.open(stored, m_plain)) {
            ++m_result.notesUnopened;
            return true;
        }
        if (m_anchor.impossible || !containsPattern(m_plain, m_anchor))
            return true;
        m_text = fromNoteBytes(m_plain);
        const bool more = collectHits(QString::fromUtf8(batch.nameOf(row)), m_text, m_finder,
                                      m_maxHits, m_result);
        wipeText(m_text);
        return more;
    }

    const TextFinder m_finder;
    const BytePattern m_anchor;
    RecordOpener m_opener;
    const std::optional<EditorNote>& m_editorNote;
    const int m_maxHits;
    NoteSearchResult& m_result;
    QByteArray m_plain; // reused for every note, wiped between them
    QString m_text;     // a note converted for the search, wiped after it
    SeenNames m_seen;
};

} // namespace

NoteSearchResult searchAllNotes(Connection& connection, const QString& passphrase,
                                const QString& needle, const std::optional<EditorNote>& editorNote,
                                int maxHits)
{
    NoteSearchResult result;
    if (needle.isEmpty() || passphrase.isEmpty())
        return result;
    // The table is read on this thread (the connection's own) while another opens and
    // searches the notes already read. For many short notes the engine's work per row is
    // as long as the opening of the note; side by side, a search of 100,000 notes of 1 KB
    // keeps the pace per megabyte of one of 1,000 notes of 30 KB.
    BatchPipe pipe;
    NoteSearcher searcher(passphrase, needle, editorNote, maxHits, result);
    std::thread searching([&] { searcher.run(pipe); });
    // However this thread leaves, the searcher is told the rows have ended and is waited for.
    struct EndOfRows
    {
        BatchPipe& pipe;
        std::thread& searching;
        ~EndOfRows()
        {
            pipe.finish();
            if (searching.joinable())
                searching.join();
        }
    } endOfRows{pipe, searching};

    const QByteArray editorProject = editorNote ? editorNote->project.toUtf8() : QByteArray();
    RowBatch* batch = pipe.takeFree();
    const auto visit = [&](qint64, std::optional<QByteArrayView> nameColumn,
                           std::optional<QByteArrayView> storedColumn) {
        if (!nameColumn)
            return true;
        if (batch->bytes.size() >= kBatchBytes) {
            pipe.handOn(std::exchange(batch, nullptr));
            if (!(batch = pipe.takeFree()))
                return false; // the hits are full
        }
        batch->add(*nameColumn, storedColumn ? *storedColumn : QByteArrayView(),
                   editorNote && *nameColumn == QByteArrayView(editorProject));
        return true;
    };
    // The searcher writes the rest of result until it has been waited for.
    DbResult status = connection.forEachIdAndTwoTexts(selectRecordsWithRowidSql(), visit);
    if (batch)
        pipe.handOn(batch);
    pipe.finish();
    searching.join();
    result.status = std::move(status);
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
