// The editor's undo history, kept as the text shown now plus one small edit per state:
// each edit says where the text changed, what was taken out and what was put in, so a
// step back or forward rewrites only the changed span of the current text.
#include "ui/main/undo_history.h"

#include "crypto/wipe.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace talvenor {

namespace {

// How state n differs from state n - 1: at pos, removedLen characters of state n - 1
// were replaced by insertedLen characters. Both spans live in the shared arena from
// offset on, the removed ones first, so a step either way finds what it needs to put back.
struct Edit
{
    qsizetype pos = 0;
    qsizetype removedLen = 0;
    qsizetype insertedLen = 0;
    size_t offset = 0;
};

// Whole blocks are compared with memcmp first: a keystroke in a long note leaves tens of
// thousands of equal characters on either side, and memcmp runs through them far faster
// than a character loop.
constexpr qsizetype kBlock = 64;

// The number of equal characters at the start of a and b, looking at no more than n.
qsizetype commonPrefix(const char16_t* a, const char16_t* b, qsizetype n)
{
    qsizetype i = 0;
    while (n - i >= kBlock && std::memcmp(a + i, b + i, kBlock * sizeof(char16_t)) == 0)
        i += kBlock;
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}

// The number of equal characters before the ends aEnd and bEnd, looking at no more than n.
qsizetype commonSuffix(const char16_t* aEnd, const char16_t* bEnd, qsizetype n)
{
    qsizetype i = 0;
    while (n - i >= kBlock &&
           std::memcmp(aEnd - i - kBlock, bEnd - i - kBlock, kBlock * sizeof(char16_t)) == 0)
        i += kBlock;
    while (i < n && aEnd[-i - 1] == bEnd[-i - 1])
        ++i;
    return i;
}

} // namespace

struct UndoHistory::Impl
{
    // The text of state `index`; empty while nothing is recorded.
    QString current;
    // edits[n] leads from state n to state n + 1 (states count from 1, so edits[0]
    // leads from state 1 to state 2). Its size is always top - 1 once anything is recorded.
    std::vector<Edit> edits;
    // The removed and inserted spans of every edit, in edit order; dropping newer states
    // drops the arena's tail with them.
    // Its blocks are wiped whenever the vector lets them go (growing, clearing, the end).
    std::vector<char16_t, WipingAllocator<char16_t>> arena;
    int32_t index = 0;
    int32_t top = 0;

    // Rewrites `current` from state index to state index + 1 (forward) or index - 1.
    void apply(const Edit& e, bool forward)
    {
        const char16_t* spans = arena.data() + e.offset;
        const char16_t* removed = spans;
        const char16_t* inserted = spans + e.removedLen;
        if (forward)
            current.replace(e.pos, e.removedLen, reinterpret_cast<const QChar*>(inserted),
                            e.insertedLen);
        else
            current.replace(e.pos, e.insertedLen, reinterpret_cast<const QChar*>(removed),
                            e.removedLen);
    }
};

UndoHistory::UndoHistory() : d(std::make_unique<Impl>()) {}
UndoHistory::~UndoHistory() = default;

void UndoHistory::clear()
{
    // The note's text goes: the current state's characters are wiped unless the editor
    // still shares them (its own text goes with the editor's next change), the arena's
    // with its block when the swapped-out history below goes away. Swapping with empties
    // gives a long session's memory back, not just marked unused.
    wipeText(d->current);
    Impl fresh;
    std::swap(*d, fresh);
}

int32_t UndoHistory::record(const QString& text)
{
    if (d->top == 0) {
        d->current = text;
        d->index = d->top = 1;
        return d->top;
    }
    // A new state follows the one shown now; anything newer than it is gone for good.
    const size_t keep = static_cast<size_t>(d->index - 1);
    if (keep < d->edits.size()) {
        // The dropped spans stay in the arena's room beyond its new end: wipe them.
        const size_t end = d->edits[keep].offset;
        wipeBytes(d->arena.data() + end, (d->arena.size() - end) * sizeof(char16_t));
        d->arena.resize(end);
        d->edits.resize(keep);
    }

    // The changed span: everything between the common beginning and the common end.
    const QString& old = d->current;
    const qsizetype oldLen = old.size();
    const qsizetype newLen = text.size();
    const char16_t* a = reinterpret_cast<const char16_t*>(old.constData());
    const char16_t* b = reinterpret_cast<const char16_t*>(text.constData());
    qsizetype prefix = 0;
    qsizetype suffix = 0;
    if (a != b || oldLen != newLen) {
        const qsizetype shorter = std::min(oldLen, newLen);
        prefix = commonPrefix(a, b, shorter);
        // The common end may not reach back into the common beginning.
        suffix = commonSuffix(a + oldLen, b + newLen, shorter - prefix);
    } else {
        prefix = oldLen;
    }

    Edit e;
    e.pos = prefix;
    e.removedLen = oldLen - prefix - suffix;
    e.insertedLen = newLen - prefix - suffix;
    e.offset = d->arena.size();
    d->arena.insert(d->arena.end(), a + prefix, a + prefix + e.removedLen);
    d->arena.insert(d->arena.end(), b + prefix, b + prefix + e.insertedLen);
    d->edits.push_back(e);

    d->current = text; // shares the caller's buffer; no copy is made here
    d->index += 1;
    d->top = d->index;
    return d->top;
}

bool UndoHistory::undo(QString& text)
{
    if (d->top == 0)
        return false;
    if (d->index >= 2) {
        d->apply(d->edits[static_cast<size_t>(d->index - 2)], false);
        d->index -= 1;
    }
    text = d->current;
    return true;
}

bool UndoHistory::redo(QString& text)
{
    if (d->top == 0)
        return false;
    if (d->index < d->top) {
        d->apply(d->edits[static_cast<size_t>(d->index - 1)], true);
        d->index += 1;
    }
    text = d->current;
    return true;
}

int32_t UndoHistory::index() const
{
    return d->index;
}
int32_t UndoHistory::top() const
{
    return d->top;
}

size_t UndoHistory::memoryBytes() const
{
    return sizeof(Impl) + static_cast<size_t>(d->current.capacity()) * sizeof(QChar) +
           d->edits.capacity() * sizeof(Edit) + d->arena.capacity() * sizeof(char16_t);
}

} // namespace talvenor
