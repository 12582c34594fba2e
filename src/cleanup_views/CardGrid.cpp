/*
 * Lays out card widgets in equal-width columns that fit the grid's width, each row as tall as its
 * tallest card. place() serves both heightForWidth (measuring only) and setCards or a resize
 * (moving the cards), so the height reported and the geometry given come from the same arithmetic.
 */
#include "CardGrid.h"

#include <algorithm>
#include <utility>

namespace ovra {

CardGrid::CardGrid(int minimumWidth, int spacing, QWidget* parent)
    : QWidget(parent)
    , m_minimumWidth(minimumWidth)
    , m_spacing(spacing)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The height depends on the width, so an enclosing layout asks heightForWidth for each width
    // it tries.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void CardGrid::setCards(const QList<QWidget*>& cards)
{
    // Cards absent from the new list are deleted later; cards in both lists are kept and placed
    // again.
    for (QWidget* card : std::as_const(m_cards))
        if (!cards.contains(card)) card->deleteLater();
    m_cards = cards;
    for (QWidget* card : std::as_const(m_cards)) {
        card->setParent(this);
        card->show();
    }
    place(width(), true);
    updateGeometry();
}

int CardGrid::columnsFor(int width) const
{
    // With minimum 200 and spacing 10, a width of 630 gives (630 + 10) / (200 + 10) = 3 columns; a
    // grid narrower than one card still gets one column.
    return std::max(1, (width + m_spacing) / (m_minimumWidth + m_spacing));
}

int CardGrid::columns() const
{
    return columnsFor(width());
}

int CardGrid::place(int width, bool move) const
{
    if (m_cards.isEmpty()) return 0;
    const int columns = columnsFor(width);
    // Continuing the example, (630 - 2 × 10) / 3 = 203 pixels per card, so the cards can grow past
    // the minimum to fill the row.
    const int cardWidth = std::max(1, (width - (columns - 1) * m_spacing) / columns);
    int y = 0;
    for (qsizetype first = 0; first < m_cards.size(); first += columns) {
        int rowHeight = 0;
        const qsizetype last = std::min<qsizetype>(m_cards.size(), first + columns);
        for (qsizetype i = first; i < last; ++i) {
            QWidget* card = m_cards[i];
            const int h = card->hasHeightForWidth() ? card->heightForWidth(cardWidth)
                                                    : card->sizeHint().height();
            rowHeight = std::max(rowHeight, h);
        }
        for (qsizetype i = first; i < last && move; ++i) {
            const int column = int(i - first);
            m_cards[i]->setGeometry(column * (cardWidth + m_spacing), y, cardWidth, rowHeight);
        }
        y += rowHeight + m_spacing;
    }
    // Drops the spacing added after the last row; an empty grid is 0 high.
    return y - m_spacing;
}

int CardGrid::heightForWidth(int width) const
{
    return place(width, false);
}

QSize CardGrid::sizeHint() const
{
    return {m_minimumWidth, heightForWidth(std::max(width(), m_minimumWidth))};
}

void CardGrid::resizeEvent(QResizeEvent*)
{
    place(width(), true);
}

} // namespace ovra
