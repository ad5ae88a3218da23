// The editor's undo history: one state per recorded editor text, undo and redo between
// them, kept compactly (the text shown now in full, every other state as the span that
// changed), so ten thousand one-character edits of a long note cost little memory.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>

namespace talvenor {

class UndoHistory
{
public:
    UndoHistory();
    ~UndoHistory();

    // Forgets every state (a fresh history for a newly loaded note), wiping the text it
    // kept; the history also wipes what it drops when it grows or goes away.
    void clear();

    // Records text as the newest state after the current one, dropping any newer states.
    // Returns the new top index (1 for the first state).
    int32_t record(const QString& text);

    // Moves to the previous state (never below 1) and puts its text into text. Returns
    // false, leaving text and the index alone, when the history is empty (the editor
    // then keeps its text).
    bool undo(QString& text);
    // Moves to the next state (never above the top) and puts its text into text; false,
    // changing nothing, when the history is empty.
    bool redo(QString& text);

    int32_t index() const;      // the state shown now (0 before anything was recorded)
    int32_t top() const;        // the newest state
    size_t memoryBytes() const; // approximate bytes held, for the benchmark

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace talvenor
