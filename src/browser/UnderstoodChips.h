#pragma once

#include <QList>
#include <QRect>
#include <QStringList>
#include <QWidget>

namespace ovra {

// The row over search results that says how the typed text was understood:
// a sparkle, "Understood as", and one capsule per chip, in the given order.
// Chips that do not fit beside the others go on in a row below, under the
// first chip: none is ever cut.
class UnderstoodChips : public QWidget {
    Q_OBJECT
public:
    explicit UnderstoodChips(const QStringList& chips, QWidget* parent = nullptr);

    const QStringList& chips() const { return m_chips; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // Where each chip stands at a width, in the widget's coordinates.
    QList<QRect> chipRects(int width) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int rowHeight() const;
    // The sparkle and "Understood as".
    int leadWidth() const;

    QStringList m_chips;
};

} // namespace ovra
