#pragma once

#include "services/TextRecognizer.h"

#include <QList>
#include <QPointF>
#include <QString>

#include <optional>
#include <utility>

namespace ovra {

// The words found in a picture and the run of them the user has selected. Words
// keep the recogniser's reading order; a selection is every word from where a
// drag began to where it is now, in that order, whichever way the drag went.
// The keys go by lines (the words the recogniser put on one line): one line is
// current, and a selection runs from the line where it began to that one.
// Positions are in the picture's pixels; offsets count characters of `text()`.
class TextSelection {
public:
    TextSelection() = default;
    explicit TextSelection(QList<TextRecognizer::RecognizedWord> words);

    const QList<TextRecognizer::RecognizedWord>& words() const { return m_words; }
    bool hasText() const { return !m_words.isEmpty(); }
    // Every word: those of a line joined by a blank, lines by a line break.
    const QString& text() const { return m_text; }

    // The word whose box holds the point; none between words.
    std::optional<int> wordAt(const QPointF& point) const;
    // The word a drag at the point means: the one under it, else the nearest.
    std::optional<int> nearestWord(const QPointF& point) const;

    // A drag: starts at one point, then follows the pointer.
    void begin(const QPointF& point);
    void extend(const QPointF& point);
    void selectAll();
    void clear();

    qsizetype lineCount() const { return m_lineStarts.size(); }
    QString lineText(int line) const;
    // Where a line begins in `text()`.
    int lineOffset(int line) const;
    // Where a word begins in `text()`, and the word at an offset (none on a blank).
    int wordOffset(int word) const { return m_offsets.at(word); }
    std::optional<int> wordAtOffset(int offset) const;
    // The line an offset of `text()` lies on.
    int lineAtOffset(int offset) const;
    // The line the keys stand on: none until they or a drag chose one.
    std::optional<int> currentLine() const { return m_currentLine; }
    // Makes the line current, and it alone selected.
    void selectLine(int line);
    // Makes the line current, the selection running to it from the line
    // where it began (the current one when nothing is selected).
    void extendToLine(int line);

    bool isSelected(int word) const;
    bool hasSelection() const { return m_anchor.has_value(); }
    // The selected words as text: words of a line joined by a blank, lines by
    // a line break.
    QString selectedText() const;
    // Where the selected text begins in `text()` and where it ends (past its
    // last character); none while nothing is selected.
    std::optional<std::pair<int, int>> selectedRange() const;

private:
    int lineOf(int word) const;
    int firstWord(int line) const { return m_lineStarts.at(line); }
    int lastWord(int line) const;

    QList<TextRecognizer::RecognizedWord> m_words;
    QString m_text;
    // Where each word begins in the text, and the first word of each line.
    QList<int> m_offsets;
    QList<int> m_lineStarts;
    std::optional<int> m_anchor;
    int m_focus = 0;
    std::optional<int> m_currentLine;
    int m_anchorLine = 0;
};

} // namespace ovra
