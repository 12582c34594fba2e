#pragma once

#include "TextSelection.h"
#include "platform/KeyedTask.h"

#include <QImage>
#include <QWidget>

class QPainter;

namespace ovra {

// A picture with its text selectable right on it ("Text Selection"): the words
// the recogniser finds are laid over the picture, a drag selects a run of them
// and Copy puts them on the clipboard as text. The keys select too: it is a
// stop of the Tab order, the up and down arrows go from line to line, Shift
// widens the selection, Select All takes every word; a screen reader reads it
// as text, the current line where its caret is. The picture shows as soon as
// it is decoded; the words follow when the recogniser is done. Showing another
// file drops the words and the selection of the last one at once, and a late
// answer for it never reaches the view.
class LiveTextImage : public QWidget {
    Q_OBJECT
public:
    explicit LiveTextImage(QWidget* parent = nullptr);

    // Nothing happens when the path is the one already shown.
    void setPath(const QString& path);
    QString path() const { return m_path; }

    bool hasImage() const { return !m_image.isNull(); }
    // Whether the recogniser has answered for the current picture.
    bool hasWords() const { return m_hasWords; }
    const TextSelection& selection() const { return m_selection; }
    TextSelection& selection() { return m_selection; }

    // Where a point of the picture lands in the widget, and back.
    QPointF toWidget(const QPointF& imagePoint) const;
    QPointF toImage(const QPointF& widgetPoint) const;

    // Puts the selected words on the clipboard; false when none is selected.
    bool copySelection();

    // Makes a line current: it alone selected, or the selection widened to it.
    void goToLine(int line, bool extend);
    void clearSelection();
    // Where a screen reader's caret stands in the text: the current line's start.
    int cursorOffset() const;

signals:
    void imageShown();
    void wordsFound();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QRectF imageRect() const;
    void paintWords(QPainter& painter) const;
    void imageDecoded(const QImage& image);
    void setWords(TextSelection words);
    // Tells a screen reader where the caret and the selection now are.
    void announceSelection();

    QString m_path;
    QImage m_image;
    bool m_hasWords = false;
    bool m_dragging = false;
    // The focus came by the keys, so the ring shows.
    bool m_keyboardFocus = false;
    TextSelection m_selection;
    KeyedTask<QString> m_imageTask;
    KeyedTask<QString> m_wordsTask;
};

} // namespace ovra
