/*
 * Shows a picture, reads the words in it in the background, and lets the user select and copy them
 * with the mouse or keys. `setPath` decodes the picture at the recognition size through
 * `m_imageTask`. `imageDecoded` then queues recognition on the recognition pool, ahead of indexing
 * work, through `m_wordsTask`. Selection, lines and hit testing live in `TextSelection`; this
 * widget maps between its picture coordinates and the widget's, paints the word boxes, and reports
 * text, caret and selection changes to accessibility. `m_keyboardFocus` records whether the keys,
 * not the mouse, brought focus, and it decides whether the focus ring shows.
 */
#include "LiveTextImage.h"

#include "PreviewContent.h"
#include "platform/Background.h"
#include "ui/FocusRing.h"
#include "ui/KeyMenu.h"
#include "ui/Theme.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <optional>
#include <utility>

namespace ovra {

namespace {

// Words are read from the picture at this size, and their boxes are in its pixels.
constexpr int kRecognisedSide = TextRecognizer::kMaxImageSide;
// The words of the picture the user looks at go ahead of the indexing's queue.
constexpr int kLookedAtFirst = 1;
// Alpha of the box behind a word that is not selected, and of one that is.
constexpr int kHighlightAlpha = 40;
constexpr int kSelectionAlpha = 110;
constexpr double kBoxRadius = 3.0;
constexpr double kBoxOutset = 2.0;

} // namespace

LiveTextImage::LiveTextImage(QWidget* parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAccessibleName(tr("Recognised Text"));
}

void LiveTextImage::setPath(const QString& path)
{
    // Setting the same path again keeps the current picture and words rather than decoding again.
    if (path == m_path) return;
    m_path = path;
    m_image = QImage();
    setWords(TextSelection());
    m_hasWords = false;
    // Words still being read for the previous picture are no longer awaited.
    m_wordsTask.cancel();
    update();
    m_imageTask.run(
        path, [path] { return PreviewContent::image(path, kRecognisedSide); },
        [this](const QImage& image) { imageDecoded(image); });
}

void LiveTextImage::imageDecoded(const QImage& image)
{
    m_image = image;
    update();
    // A picture that failed to decode stays blank and no words are read.
    if (image.isNull()) return;
    emit imageShown();
    m_wordsTask.run(
        m_path,
        [image] {
            return background::run(
                background::Pool::recognition,
                [image] {
                    return TextRecognizer::words(image).value_or(
                        QList<TextRecognizer::RecognizedWord>());
                },
                kLookedAtFirst);
        },
        [this](const QList<TextRecognizer::RecognizedWord>& words) {
            setWords(TextSelection(words));
            m_hasWords = true;
            setCursor(m_selection.hasText() ? Qt::IBeamCursor : Qt::ArrowCursor);
            // Words that come while the keys are here start on the first line,
            // as the keys coming in would have.
            if (m_keyboardFocus && hasFocus() && m_selection.hasText()) goToLine(0, false);
            update();
            emit wordsFound();
        });
}

void LiveTextImage::setWords(TextSelection words)
{
    const QString before = m_selection.text();
    m_selection = std::move(words);
    // Accessibility hears only a change of text, not every assignment.
    if (m_selection.text() == before) return;
    // A screen reader reading the text hears it change.
    QAccessibleTextUpdateEvent changed(this, 0, before, m_selection.text());
    QAccessible::updateAccessibility(&changed);
}

void LiveTextImage::goToLine(int line, bool extend)
{
    // Out-of-range lines, including any line when there is no text, are ignored.
    if (line < 0 || line >= m_selection.lineCount()) return;
    if (extend)
        m_selection.extendToLine(line);
    else
        m_selection.selectLine(line);
    update();
    announceSelection();
}

void LiveTextImage::clearSelection()
{
    if (!m_selection.hasSelection()) return;
    m_selection.clear();
    update();
    announceSelection();
}

int LiveTextImage::cursorOffset() const
{
    return m_selection.lineOffset(m_selection.currentLine().value_or(0));
}

void LiveTextImage::announceSelection()
{
    QAccessibleTextCursorEvent caret(this, cursorOffset());
    QAccessible::updateAccessibility(&caret);
    const std::optional<std::pair<int, int>> range = m_selection.selectedRange();
    // Without a selection, both ends sit on the caret, which reports an empty selection.
    QAccessibleTextSelectionEvent selection(this, range ? range->first : cursorOffset(),
                                            range ? range->second : cursorOffset());
    QAccessible::updateAccessibility(&selection);
}

QRectF LiveTextImage::imageRect() const
{
    if (m_image.isNull()) return {};
    QSizeF size = m_image.size();
    size.scale(QSizeF(this->size()), Qt::KeepAspectRatio);
    // The picture is scaled to fit and centred: a 1000 by 500 picture in a 400 by 400 widget gets
    // the rectangle at (0, 100), 400 by 200.
    return QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

QPointF LiveTextImage::toWidget(const QPointF& imagePoint) const
{
    const QRectF rect = imageRect();
    if (rect.isEmpty()) return {};
    // One scale serves both axes because the aspect ratio is kept; in the example above it is 0.4,
    // so the picture point (500, 250) lands on (200, 200).
    const double scale = rect.width() / m_image.width();
    return rect.topLeft() + imagePoint * scale;
}

QPointF LiveTextImage::toImage(const QPointF& widgetPoint) const
{
    const QRectF rect = imageRect();
    if (rect.isEmpty()) return {};
    // The inverse of `toWidget`; with no picture, both give the origin.
    const double scale = m_image.width() / rect.width();
    return (widgetPoint - rect.topLeft()) * scale;
}

void LiveTextImage::paintEvent(QPaintEvent*)
{
    if (m_image.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawImage(imageRect(), m_image);
    paintWords(painter);
    if (m_keyboardFocus && FocusRing::shows(this))
        FocusRing::paint(painter, QRectF(rect()), FocusRing::kRadius);
}

void LiveTextImage::paintWords(QPainter& painter) const
{
    if (!m_selection.hasText()) return;
    QColor highlight = palette().color(QPalette::Highlight);
    const QList<TextRecognizer::RecognizedWord>& words = m_selection.words();
    for (int i = 0; i < words.size(); ++i) {
        // Adding one to right and bottom reaches the far edge of the word's last pixel, so the box
        // covers the whole word.
        const QRectF box(
            toWidget(words.at(i).box.topLeft()),
            toWidget(QPointF(words.at(i).box.right() + 1, words.at(i).box.bottom() + 1)));
        highlight.setAlpha(m_selection.isSelected(i) ? kSelectionAlpha : kHighlightAlpha);
        painter.setPen(Qt::NoPen);
        painter.setBrush(highlight);
        // Each box is widened by the outset on every side so the highlight does not touch the
        // letters.
        painter.drawRoundedRect(box.adjusted(-kBoxOutset, -kBoxOutset, kBoxOutset, kBoxOutset),
                                kBoxRadius, kBoxRadius);
    }
}

void LiveTextImage::mousePressEvent(QMouseEvent* event)
{
    // Other buttons, and presses on a picture without words, go to the base class.
    if (event->button() != Qt::LeftButton || !m_selection.hasText()) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Focus taken by the mouse shows no focus ring.
    m_keyboardFocus = false;
    setFocus(Qt::MouseFocusReason);
    const QPointF point = toImage(event->position());
    // A press on the picture away from any word clears the selection.
    if (!m_selection.wordAt(point)) {
        m_selection.clear();
        m_dragging = false;
    } else {
        m_selection.begin(point);
        m_dragging = true;
    }
    update();
}

void LiveTextImage::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF point = toImage(event->position());
    // A drag extends the selection only while the left button is still held; otherwise the cursor
    // tells whether a word is under the pointer.
    if (m_dragging && (event->buttons() & Qt::LeftButton)) {
        m_selection.extend(point);
        update();
        return;
    }
    if (m_selection.hasText())
        setCursor(m_selection.wordAt(point) ? Qt::IBeamCursor : Qt::ArrowCursor);
}

void LiveTextImage::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_dragging && event->button() == Qt::LeftButton) {
        m_dragging = false;
        // The selection is announced once, when the drag ends, rather than on each move.
        announceSelection();
    }
    QWidget::mouseReleaseEvent(event);
}

bool LiveTextImage::copySelection()
{
    const QString text = m_selection.selectedText();
    // Returns false with nothing selected, so the key press can pass on.
    if (text.isEmpty()) return false;
    auto* data = new QMimeData;
    data->setText(text);
    QApplication::clipboard()->setMimeData(data);
    return true;
}

bool LiveTextImage::event(QEvent* event)
{
    // Copy and Select All belong to this view while it has the keyboard focus,
    // ahead of the window's menu shortcuts.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->matches(QKeySequence::Copy) && m_selection.hasSelection()) ||
            (key->matches(QKeySequence::SelectAll) && m_selection.hasText())) {
            // Accepting the override makes the key arrive as a key press here, instead of firing
            // the window's shortcut.
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void LiveTextImage::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy) && copySelection()) return;
    if (event->matches(QKeySequence::SelectAll) && m_selection.hasText()) {
        m_keyboardFocus = true;
        m_selection.selectAll();
        update();
        announceSelection();
        return;
    }
    const int key = event->key();
    // The keypad flag is ignored, so the arrows on the keypad behave like the others.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((key == Qt::Key_Up || key == Qt::Key_Down) &&
        (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier) && m_selection.hasText()) {
        m_keyboardFocus = true;
        const std::optional<int> current = m_selection.currentLine();
        const int step = key == Qt::Key_Down ? 1 : -1;
        const int last = int(m_selection.lineCount()) - 1;
        // The first press on lines none of which is current lands on the first.
        const int line = current ? std::clamp(*current + step, 0, last) : 0;
        // With Shift held, the selection is extended to the line instead of moving to it.
        goToLine(line, modifiers == Qt::ShiftModifier);
        return;
    }
    QWidget::keyPressEvent(event);
}

void LiveTextImage::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    const Qt::FocusReason reason = event->reason();
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) {
        m_keyboardFocus = true;
        // Tabbing in lands on a line, as tabbing into a list lands on an item:
        // the one current before, else the first.
        if (!m_selection.currentLine() && m_selection.hasText()) goToLine(0, false);
    }
    update();
}

void LiveTextImage::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    // The ring is hidden whenever focus leaves, however it came.
    m_keyboardFocus = false;
    update();
}

void LiveTextImage::contextMenuEvent(QContextMenuEvent* event)
{
    // Without a selection there is nothing to copy, so no menu opens.
    if (!m_selection.hasSelection()) return;
    QMenu menu(this);
    menu.addAction(tr("Copy"), this, [this] { copySelection(); });
    // A menu opened from the keyboard starts with its first item highlighted.
    if (event->reason() == QContextMenuEvent::Keyboard) KeyMenu::startAtFirstItemOnceShown(&menu);
    menu.exec(event->globalPos());
}

} // namespace ovra
