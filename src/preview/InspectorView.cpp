/*
 * Builds the right-hand details panel. `InspectorView` stacks a "No Selection" placeholder over an
 * `ItemInspector` and follows the focused item in `AppState`, switching between them.
 * `ItemInspector` is a scrolling column: preview, title and kind, Open and Show in Folder, an
 * optional download-source row, an optional recognised-text section, and a grid of information
 * rows. `setItem` updates the titles at once. For a new path it also rebuilds the preview and
 * starts a background read keyed by the path. `showRows` later fills the grid and source row from
 * that read and emits `rowsChanged`.
 */
#include "InspectorView.h"
#include "ui/FocusRing.h"

#include "QuickLookView.h"
#include "RecognizedTextSection.h"
#include "library/AppState.h"
#include "services/TextRecognizer.h"
#include "ui/EmptyStateView.h"
#include "ui/FileActions.h"
#include "ui/Hairline.h"
#include "ui/ScrollBarStyle.h"
#include "ui/SourceBadge.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"
#include "ui/ThumbnailView.h"
#include "ui/WindowDragArea.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <optional>

namespace ovra {

namespace {

constexpr int kHeaderHeight = 72;
constexpr int kHeaderPadding = 20;
constexpr int kCloseSide = 28;
constexpr int kPadding = 18;
constexpr int kSpacing = 16;
constexpr double kPreviewRadius = 16.0;
constexpr int kBadgeSide = 26;

// Strips margins and spacing so nested layouts add no space of their own.
QBoxLayout* bareLayout(QBoxLayout* layout)
{
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// The round close button of the header: an "xmark" in a light disc.
class CloseButton : public QAbstractButton {
public:
    explicit CloseButton(QWidget* parent)
        : QAbstractButton(parent)
    {
        setFixedSize(kCloseSide, kCloseSide);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setToolTip(QStringLiteral("Close"));
        setAccessibleName(QStringLiteral("Close"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::fill());
        painter.drawEllipse(rect());
        // An 11 by 11 square centred in the disc; 5.5 is half its side.
        const QRectF mark(QPointF(width() / 2.0 - 5.5, height() / 2.0 - 5.5), QSizeF(11, 11));
        Symbols::paint(painter, QStringLiteral("xmark"), mark, Theme::secondary());
        if (FocusRing::shows(this)) FocusRing::paint(painter, QRectF(rect()), FocusRing::kRadius);
    }
};

// The preview's frame: rounded, with a hairline drawn over its content.
class PreviewBox : public QWidget {
public:
    explicit PreviewBox(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(ItemInspector::kPreviewHeight);
        auto* layout = new QVBoxLayout(this);
        // The one-pixel margin keeps the preview inside the hairline painted below.
        layout->setContentsMargins(1, 1, 1, 1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Theme::line(), 1));
        painter.setBrush(Theme::fill());
        // Moving the edges in by half a pixel makes the one-pixel pen fall on whole pixels rather
        // than blur across two.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kPreviewRadius,
                                kPreviewRadius);
    }
};

// The row that leads to every file from the same site.
class SourceRow : public QAbstractButton {
public:
    SourceRow(const DownloadSource& source, QWidget* parent)
        : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 10, 10, 10);
        row->setSpacing(10);
        row->addWidget(new SourceBadge(source, kBadgeSide, this));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto* from = new QLabel(QStringLiteral("Downloaded from ") + source.name, this);
        from->setTextFormat(Qt::PlainText);
        from->setFont(Theme::font(12, QFont::Medium));
        auto* all = new QLabel(QStringLiteral("Show all files from ") + source.name, this);
        all->setTextFormat(Qt::PlainText);
        all->setFont(Theme::font(11));
        Theme::setTextTone(all, &Theme::secondary);
        texts->addWidget(from);
        texts->addWidget(all);
        row->addLayout(texts, 1);
        auto* chevron = new QLabel(this);
        Symbols::showOn(chevron, QStringLiteral("chevron.right"), 10, &Theme::tertiary);
        row->addWidget(chevron);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::fill());
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
        if (FocusRing::shows(this)) FocusRing::paint(painter, QRectF(rect()), FocusRing::kRadius);
    }
    // The row is as large as its badge, texts and chevron need.
    QSize sizeHint() const override { return layout()->sizeHint(); }
};

// The header: dragging it moves the window, a double click zooms it. The drag
// area lies behind the header's controls and covers it whole.
class DragHeader : public QWidget {
public:
    explicit DragHeader(QWidget* parent)
        : QWidget(parent)
        , m_drag(new WindowDragArea(this))
    {
        // Lowering the drag area keeps it behind the controls the header later gains, so they
        // still receive their clicks.
        m_drag->lower();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // Keeps the drag area covering the whole header as it resizes.
        m_drag->setGeometry(rect());
    }

private:
    WindowDragArea* m_drag;
};

QLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

void setSecondary(QLabel* label)
{
    Theme::setTextTone(label, &Theme::secondary);
}

} // namespace

InspectorView::InspectorView(const AppContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
{
    // The column holds the header, a hairline and the stack, which takes all height left over.
    auto* column = bareLayout(new QVBoxLayout(this));

    auto* header = new DragHeader(this);
    header->setFixedHeight(kHeaderHeight);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(kHeaderPadding, 6, kHeaderPadding, 0);
    headerRow->addWidget(
        plainLabel(QStringLiteral("Details"), Theme::font(15, QFont::Medium), header));
    headerRow->addStretch(1);
    auto* close = new CloseButton(header);
    headerRow->addWidget(close);
    // Closing only changes the app state; showing and hiding the panel follows from that state
    // elsewhere.
    connect(close, &QAbstractButton::clicked, this,
            [this] { m_context.state->setShowInspector(false); });
    column->addWidget(header);
    column->addWidget(new Hairline(Qt::Horizontal, this));

    auto* stack = new QWidget(this);
    auto* stackLayout = new QStackedLayout(stack);
    m_placeholder = new EmptyStateView(
        QStringLiteral("No Selection"), QStringLiteral("sidebar.right"),
        QStringLiteral("Select a file to see a preview and its details."), stack);
    m_inspector = new ItemInspector(context, stack);
    stackLayout->addWidget(m_placeholder);
    stackLayout->addWidget(m_inspector);
    column->addWidget(stack, 1);

    // Follows every change of focus, and once now for the state the panel starts in.
    connect(m_context.state, &AppState::focusedItemChanged, this, &InspectorView::follow);
    follow();
}

ItemInspector* InspectorView::itemInspector() const
{
    // Null after `clear`, when the inspector holds no file even though it still exists.
    return m_inspector->item() ? m_inspector : nullptr;
}

void InspectorView::follow()
{
    // The stack is found through the placeholder's parent, whose layout is the stacked layout made
    // in the constructor.
    auto* stack = static_cast<QStackedLayout*>(m_placeholder->parentWidget()->layout());
    const std::optional<FileItem> item = m_context.state->focusedItem();
    // A hidden panel is treated like no selection: `clear` closes the preview and the placeholder
    // is shown, so the file is shown again only when the panel is.
    if (!item || !isVisible()) {
        m_inspector->clear();
        stack->setCurrentWidget(m_placeholder);
        return;
    }
    m_inspector->setItem(*item);
    stack->setCurrentWidget(m_inspector);
}

void InspectorView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Picks up the focused file, which was let go while the panel was hidden.
    follow();
}

void InspectorView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A minimised window hides its panels as well; a song plays on there, as
    // it does in the mini player.
    if (!event->spontaneous()) follow();
}

void InspectorView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::bg());
}

ItemInspector::ItemInspector(const AppContext& context, QWidget* parent)
    : QScrollArea(parent)
    , m_context(context)
{
    // Its buttons and text take the keys; the area is no stop of its own.
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // Horizontal scrolling is off and the content follows the viewport's width, so long values
    // wrap instead of widening the panel.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollBarStyle::apply(this);
    auto* content = new QWidget(this);
    content->setAutoFillBackground(false);
    // Neither the content nor the viewport paints, so the background painted by `InspectorView`
    // shows through.
    viewport()->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kSpacing);

    m_previewBox = new PreviewBox(content);
    column->addWidget(m_previewBox);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    m_title = plainLabel(QString(), Theme::font(15, QFont::Medium), content);
    m_title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_title->setWordWrap(true);
    m_subtitle = plainLabel(QString(), Theme::font(12), content);
    m_subtitle->setWordWrap(true);
    setSecondary(m_subtitle);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    column->addLayout(titles);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    auto* open =
        new QPushButton(Symbols::icon(QStringLiteral("arrow.up.forward.app"), Theme::primary()),
                        QStringLiteral("Open"), content);
    auto* reveal = new QPushButton(Symbols::icon(QStringLiteral("folder"), Theme::primary()),
                                   QStringLiteral("Show in Folder"), content);
    for (QPushButton* button : {open, reveal}) {
        button->setMinimumHeight(30);
        button->setFocusPolicy(Qt::TabFocus);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        actions->addWidget(button, 1);
    }
    // The symbols are drawn in the text colour of the appearance they were
    // made in: dark ones on a dark plate after a switch, unless made again.
    if (ThemeNotifier* notifier = Theme::notifier())
        connect(notifier, &ThemeNotifier::appearanceChanged, open, [open, reveal] {
            open->setIcon(Symbols::icon(QStringLiteral("arrow.up.forward.app"), Theme::primary()));
            reveal->setIcon(Symbols::icon(QStringLiteral("folder"), Theme::primary()));
        });
    connect(open, &QPushButton::clicked, this, &ItemInspector::open);
    connect(reveal, &QPushButton::clicked, this, [this] {
        if (m_item) FileActions::reveal(*m_context.state, {*m_item});
    });
    column->addLayout(actions);

    m_sourceSlot = new QVBoxLayout;
    m_sourceSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_sourceSlot);

    m_textDivider = new Hairline(Qt::Horizontal, content);
    column->addWidget(m_textDivider);
    // The text section exists only when there is a text index; everywhere else `m_text` is null
    // and is checked before use.
    if (m_context.textIndex) {
        m_text = new RecognizedTextSection(*m_context.textIndex, *m_context.state, content);
        column->addWidget(m_text);
    }

    column->addWidget(new Hairline(Qt::Horizontal, content));
    column->addWidget(
        plainLabel(QStringLiteral("Information"), Theme::font(13, QFont::DemiBold), content));
    m_grid = new QGridLayout;
    m_grid->setHorizontalSpacing(12);
    m_grid->setVerticalSpacing(9);
    // The value column takes all spare width; the label column keeps to its widest label.
    m_grid->setColumnStretch(1, 1);
    column->addLayout(m_grid);
    // The stretch keeps the sections packed at the top when they are shorter than the view.
    column->addStretch(1);
    setWidget(content);
}

void ItemInspector::setItem(const FileItem& item)
{
    // Compared before `m_item` is overwritten.
    const bool sameFile = m_item && m_item->path == item.path;
    m_item = item;
    const bool isFolder = item.category == FileCategory::folders;
    m_title->setText(item.displayTitle());
    m_subtitle->setText(isFolder
                            ? item.kindDescription()
                            : item.kindDescription() + QStringLiteral(" · ") + item.sizeText());
    const bool readable = TextRecognizer::canRead(item);
    // The divider is shown only when the text section both exists and can read this file.
    m_textDivider->setVisible(readable && m_text);
    if (m_text) {
        m_text->setVisible(readable);
        if (readable) m_text->setItem(item);
    }
    // For the same path, only the title, subtitle and text section refresh; the preview is kept,
    // so a song playing in it goes on, and no new read starts.
    if (sameFile) return;
    showPreview();
    // The old source row goes at once; the rows in the grid stay until the new read's arrive.
    showSource(std::nullopt);
    // The task is keyed by the path; its result is passed to `showRows`.
    m_rowsTask.run(
        item.path, [this, item] { return Metadata::load(item, m_context.index); },
        [this](const Metadata::Loaded& loaded) { showRows(loaded); });
}

void ItemInspector::clear()
{
    m_rowsTask.cancel();
    // Deleting the preview closes it, which stops a song playing in it.
    delete m_preview;
    m_preview = nullptr;
    m_item.reset();
}

void ItemInspector::showPreview()
{
    // Requires `m_item` to be set; the old preview, or null, is deleted first.
    delete m_preview;
    if (m_item->category == FileCategory::folders) {
        auto* thumbnail = new ThumbnailView(m_previewBox);
        thumbnail->setCornerRadius(10);
        thumbnail->setItem(*m_item);
        m_preview = thumbnail;
    } else {
        // A song or film waits for the user to start it.
        m_preview = new QuickLookView(*m_item, false, m_context.player, m_previewBox);
    }
    m_previewBox->layout()->addWidget(m_preview);
}

void ItemInspector::showRows(const Metadata::Loaded& loaded)
{
    // Empties the grid by taking its first item until none is left, deleting both the widget and
    // the layout item.
    while (QLayoutItem* child = m_grid->takeAt(0)) {
        delete child->widget();
        delete child;
    }
    m_rows = loaded.rows;
    for (int i = 0; i < m_rows.size(); ++i) {
        // Labels are parented to the scrolled content widget, the same parent as the other
        // sections.
        QWidget* parent = widget();
        QLabel* label = plainLabel(m_rows.at(i).label, Theme::font(12), parent);
        setSecondary(label);
        // Labels are right-aligned against the values and aligned to the top, so they stay level
        // with a value's first line when it wraps.
        label->setAlignment(Qt::AlignRight | Qt::AlignTop);
        QLabel* value = plainLabel(m_rows.at(i).value, Theme::font(12), parent);
        value->setWordWrap(true);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_grid->addWidget(label, i, 0);
        m_grid->addWidget(value, i, 1);
    }
    showSource(loaded.source);
    emit rowsChanged();
}

void ItemInspector::showSource(const std::optional<DownloadSource>& source)
{
    delete m_sourceRow;
    m_sourceRow = nullptr;
    // No row for an unknown source, for no file, or for a folder.
    if (!source || !m_item || m_item->category == FileCategory::folders) return;
    auto* row = new SourceRow(*source, widget());
    // The name is copied so the click handler does not hold on to `source`.
    const QString name = source->name;
    connect(row, &QAbstractButton::clicked, this, [this, name] {
        // The search is cleared first, so the source's sidebar entry lists all its files, not only
        // the matching ones.
        m_context.state->setSearchText(QString());
        m_context.state->setSelection(SidebarItem::source(name));
    });
    m_sourceRow = row;
    m_sourceSlot->addWidget(row);
}

void ItemInspector::open()
{
    if (!m_item) return;
    // A folder opens inside the app; any other file opens in its external application.
    if (m_item->category == FileCategory::folders)
        m_context.state->openFolder(m_item->path);
    else
        FileActions::openExternally(*m_context.state, {*m_item});
}

} // namespace ovra
