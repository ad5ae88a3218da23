// The undo history against a plain model that keeps every state whole: random edit
// scripts of records, undos, redos and clears must give the same texts, index and top.
#include "ui/main/undo_history.h"

#include <QString>
#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace talvenor {
namespace {

// Every state kept whole, moved by the rules of the editor's undo and redo buttons.
struct WholeCopyHistory
{
    std::vector<QString> states{QString()}; // entry 0 is never filled
    int32_t index = 0;
    int32_t top = 0;

    int32_t record(const QString& text)
    {
        index += 1;
        top = index;
        states.resize(static_cast<size_t>(index) + 1);
        states[static_cast<size_t>(index)] = text;
        return top;
    }
    bool undo(QString& text)
    {
        if (top == 0)
            return false;
        index = index >= 2 ? index - 1 : 1;
        text = states[static_cast<size_t>(index)];
        return true;
    }
    bool redo(QString& text)
    {
        if (top == 0)
            return false;
        index = index >= top ? top : index + 1;
        text = states[static_cast<size_t>(index)];
        return true;
    }
};

TEST(UndoHistory, MovesByTheButtonRules)
{
    UndoHistory h;
    QString out = QStringLiteral("untouched");
    EXPECT_FALSE(h.undo(out));
    EXPECT_FALSE(h.redo(out));
    EXPECT_EQ(out, QStringLiteral("untouched"));
    EXPECT_EQ(h.index(), 0);

    for (const char* s : {"a", "ab", "abc"})
        h.record(QString::fromLatin1(s));
    struct Step
    {
        bool undo;
        const char* text;
        int32_t index;
    };
    const Step steps[] = {
        {true, "ab", 2},  {true, "a", 1},    {true, "a", 1},    // stops at the first state
        {false, "ab", 2}, {false, "abc", 3}, {false, "abc", 3}, // stops at the top
        {true, "ab", 2},
    };
    for (const Step& s : steps) {
        ASSERT_TRUE(s.undo ? h.undo(out) : h.redo(out));
        EXPECT_EQ(out, QString::fromLatin1(s.text));
        EXPECT_EQ(h.index(), s.index);
    }
    // Recording after an undo drops the newer state.
    EXPECT_EQ(h.record(QStringLiteral("abX")), 3);
    ASSERT_TRUE(h.redo(out));
    EXPECT_EQ(out, QStringLiteral("abX"));
    EXPECT_EQ(h.top(), 3);

    h.clear();
    EXPECT_EQ(h.top(), 0);
    EXPECT_FALSE(h.undo(out));
    EXPECT_EQ(h.record(QStringLiteral("fresh")), 1);
}

// Random scripts over a few alphabets: a two-letter one makes the common beginning and
// end of consecutive texts ambiguous ("aab" -> "aaab"), the others bring multi-unit
// characters (surrogate pairs) that a span may cut in half; long pastes give texts whose
// equal ends span many compared blocks.
struct Script
{
    const char* name;
    std::vector<QString> alphabet;
    uint32_t seed;
    int pasteMax = 40;
    friend void PrintTo(const Script& s, std::ostream* os) { *os << s.name; }
};

class UndoHistoryScript : public ::testing::TestWithParam<Script>
{
};

TEST_P(UndoHistoryScript, MatchesWholeCopies)
{
    const Script& sc = GetParam();
    std::mt19937 rng(sc.seed);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    auto randomText = [&](int maxLen) {
        QString s;
        const int len = pick(maxLen + 1);
        for (int i = 0; i < len; ++i)
            s += sc.alphabet[static_cast<size_t>(pick(static_cast<int>(sc.alphabet.size())))];
        return s;
    };

    UndoHistory ours;
    WholeCopyHistory model;
    QString editor; // what the editor shows; edits start from it, as typing does
    for (int step = 0; step < 4000; ++step) {
        const int op = pick(100);
        if (op < 55) {
            QString next = editor;
            const int kind = pick(6);
            const qsizetype pos = next.isEmpty() ? 0 : pick(static_cast<int>(next.size()) + 1);
            if (kind == 0 && !next.isEmpty()) {
                next.remove(std::min(pos, next.size() - 1), 1 + pick(3));
            } else if (kind == 1) {
                next = randomText(sc.pasteMax); // a paste over everything
            } else if (kind == 2) {
                // the same text again
            } else if (kind == 3 && !next.isEmpty()) {
                next.replace(std::min(pos, next.size() - 1), pick(5), randomText(4));
            } else {
                next.insert(pos, randomText(3));
            }
            editor = next;
            ASSERT_EQ(ours.record(editor), model.record(editor)) << "step " << step;
        } else if (op < 98) {
            QString a = editor, b = editor;
            const bool undo = op < 80;
            const bool okA = undo ? ours.undo(a) : ours.redo(a);
            const bool okB = undo ? model.undo(b) : model.redo(b);
            ASSERT_EQ(okA, okB) << "step " << step;
            ASSERT_EQ(a, b) << "step " << step;
            editor = a;
        } else {
            ours.clear();
            model = WholeCopyHistory();
        }
        ASSERT_EQ(ours.index(), model.index) << "step " << step;
        ASSERT_EQ(ours.top(), model.top) << "step " << step;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Alphabets, UndoHistoryScript,
    ::testing::Values(
        Script{"TwoLetters", {QStringLiteral("a"), QStringLiteral("b")}, 1},
        Script{"LineBreaks", {QStringLiteral("x"), QStringLiteral("\r\n"), QStringLiteral(" ")}, 2},
        Script{"Chinese",
               {QStringLiteral("项"), QStringLiteral("目"), QStringLiteral("\U0001F600"),
                QStringLiteral("\U0001F601")},
               3},
        Script{
            "LongTexts", {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("字")}, 4, 900}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace talvenor
