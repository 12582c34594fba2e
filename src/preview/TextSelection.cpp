/*
 * Keeps recognised words in reading order, joins them into one text, and tracks a selection over
 * them by word index. The constructor joins words of the same line with a space and starts each
 * new line with a newline. Alongside the text it records each word's start offset in m_offsets and
 * each line's first word in m_lineStarts, and every lookup is a binary search over one of these
 * two lists. A selection is an anchor word, which is absent when nothing is selected, and a focus
 * word; begin and extend set these from pointer positions, and selectLine and extendToLine set
 * them from line numbers. m_currentLine and m_anchorLine carry the line position over from the
 * pointer to the keys.
 */
#include "TextSelection.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace ovra {

namespace {

double distance(const QRect& box, const QPointF& point)
{
    // The distance is 0 on any axis where the point lies within the box's span, so a point inside
    // the box is at distance 0.
    const double dx = std::max({double(box.left()) - point.x(), 0.0, point.x() - box.right()});
    const double dy = std::max({double(box.top()) - point.y(), 0.0, point.y() - box.bottom()});
    return std::hypot(dx, dy);
}

} // namespace

TextSelection::TextSelection(QList<TextRecognizer::RecognizedWord> words)
    : m_words(std::move(words))
{
    m_offsets.reserve(m_words.size());
    for (int i = 0; i < m_words.size(); ++i) {
        const bool newLine = i == 0 || m_words.at(i).line != m_words.at(i - 1).line;
        if (i > 0) m_text += newLine ? u'\n' : u' ';
        if (newLine) m_lineStarts.append(i);
        m_offsets.append(int(m_text.size()));
        m_text += m_words.at(i).text;
    }
}

int TextSelection::lineOf(int word) const
{
    const auto after = std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), word);
    return int(after - m_lineStarts.begin()) - 1;
}

int TextSelection::lastWord(int line) const
{
    return line + 1 < m_lineStarts.size() ? m_lineStarts.at(line + 1) - 1 : int(m_words.size()) - 1;
}

QString TextSelection::lineText(int line) const
{
    if (line < 0 || line >= m_lineStarts.size()) return {};
    const int start = m_offsets.at(firstWord(line));
    const int last = lastWord(line);
    return m_text.mid(start, m_offsets.at(last) + m_words.at(last).text.size() - start);
}

int TextSelection::lineOffset(int line) const
{
    if (line < 0 || line >= m_lineStarts.size()) return 0;
    return m_offsets.at(firstWord(line));
}

std::optional<int> TextSelection::wordAtOffset(int offset) const
{
    const auto after = std::upper_bound(m_offsets.begin(), m_offsets.end(), offset);
    if (after == m_offsets.begin()) return std::nullopt;
    const int word = int(after - m_offsets.begin()) - 1;
    // An offset on a separator lies past the end of the word before it; offset 5, the newline,
    // gives no word, while 4 gives word 1.
    if (offset >= m_offsets.at(word) + m_words.at(word).text.size()) return std::nullopt;
    return word;
}

int TextSelection::lineAtOffset(int offset) const
{
    if (m_words.isEmpty()) return 0;
    const auto after = std::upper_bound(m_offsets.begin(), m_offsets.end(), offset);
    return lineOf(std::max(0, int(after - m_offsets.begin()) - 1));
}

void TextSelection::selectLine(int line)
{
    if (line < 0 || line >= m_lineStarts.size()) return;
    m_currentLine = line;
    m_anchorLine = line;
    m_anchor = firstWord(line);
    m_focus = lastWord(line);
}

void TextSelection::extendToLine(int line)
{
    if (line < 0 || line >= m_lineStarts.size()) return;
    // With nothing selected, the line the keys last stood on becomes the anchor line, and failing
    // that the target line itself.
    if (!m_anchor) m_anchorLine = m_currentLine.value_or(line);
    m_currentLine = line;
    // The selection takes in the whole of both lines and every line between.
    const bool down = line >= m_anchorLine;
    m_anchor = down ? firstWord(m_anchorLine) : lastWord(m_anchorLine);
    m_focus = down ? lastWord(line) : firstWord(line);
}

std::optional<int> TextSelection::wordAt(const QPointF& point) const
{
    for (int i = 0; i < m_words.size(); ++i) {
        if (QRectF(m_words.at(i).box).contains(point)) return i;
    }
    return std::nullopt;
}

std::optional<int> TextSelection::nearestWord(const QPointF& point) const
{
    // A word that contains the point wins, and the earliest such word in order if boxes overlap;
    // otherwise the closest box wins, and on a tie the earlier word.
    if (const std::optional<int> hit = wordAt(point)) return hit;
    std::optional<int> nearest;
    double best = std::numeric_limits<double>::infinity();
    for (int i = 0; i < m_words.size(); ++i) {
        const double d = distance(m_words.at(i).box, point);
        if (d < best) {
            best = d;
            nearest = i;
        }
    }
    return nearest;
}

void TextSelection::begin(const QPointF& point)
{
    m_anchor = nearestWord(point);
    // With no words there is no anchor, so the selection is empty and the line position is left as
    // it was.
    if (!m_anchor) return;
    m_focus = *m_anchor;
    // The keys go on from where the pointer left off.
    m_anchorLine = lineOf(*m_anchor);
    m_currentLine = m_anchorLine;
}

void TextSelection::extend(const QPointF& point)
{
    if (!m_anchor) return;
    if (const std::optional<int> word = nearestWord(point)) {
        m_focus = *word;
        m_currentLine = lineOf(*word);
    }
}

void TextSelection::selectAll()
{
    if (m_words.isEmpty()) return;
    m_anchor = 0;
    m_focus = int(m_words.size()) - 1;
    m_anchorLine = 0;
    // A line position already set is kept, so keys move on from where they were.
    if (!m_currentLine) m_currentLine = 0;
}

void TextSelection::clear()
{
    m_anchor.reset();
    // The line position is left as it is, so a later extendToLine still starts from it.
    m_focus = 0;
}

bool TextSelection::isSelected(int word) const
{
    if (!m_anchor) return false;
    return word >= std::min(*m_anchor, m_focus) && word <= std::max(*m_anchor, m_focus);
}

QString TextSelection::selectedText() const
{
    const std::optional<std::pair<int, int>> range = selectedRange();
    return range ? m_text.mid(range->first, range->second - range->first) : QString();
}

std::optional<std::pair<int, int>> TextSelection::selectedRange() const
{
    if (!m_anchor) return std::nullopt;
    const int first = std::min(*m_anchor, m_focus);
    const int last = std::max(*m_anchor, m_focus);
    // The end offset is that of the last word's end; selecting words 1 to 2 in the example gives
    // (3, 8), the text "cd\nef".
    return std::pair(m_offsets.at(first), m_offsets.at(last) + int(m_words.at(last).text.size()));
}

} // namespace ovra
