/*
 * Shows a PDF as a scrolling column of pages, drawing off the GUI thread only the pages in or near
 * sight. A worker opens the document and reports its page count and the first page's shape.
 * documentOpened then sizes the Column, whose pageRects place each page from its drawn image or
 * that shape. requestVisiblePages queues pages in the shared Renderer under its mutex and starts
 * at most one drawWanted job. That job renders a page at a time and posts each image to
 * pageRendered on the GUI thread, and its shared_ptr to the Renderer lets it outlive the view.
 */
#include "PdfPagesView.h"

#include "platform/Background.h"
#include "platform/thumbnails/PdfPage.h"
#include "ui/ScrollBarStyle.h"
#include "ui/Theme.h"

#include <QCoreApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

namespace ovra {

namespace {

// The QImage first wraps the raw bytes without owning them; copy() gives it its own pixels, so it
// stays valid after raw is gone and can cross to the GUI thread.
QImage toImage(const RawImage& raw)
{
    return QImage(reinterpret_cast<const uchar*>(raw.pixels.constData()), raw.width, raw.height,
                  raw.bytesPerLine, QImage::Format_RGB32)
        .copy();
}

// Pages are drawn this much taller than wide at most before being fitted.
constexpr double kRenderHeadroom = 1.5;

} // namespace

// The document and the pages still wanted, shared between the view and the one
// drawing job that runs at a time. The document is not thread-safe: only the
// drawing job touches it, one page after another.
struct PdfPagesView::Renderer {
    std::mutex mutex;
    std::unique_ptr<PdfPages> document;
    std::deque<int> wanted;              // the pages in sight first
    // Keeps a page from being queued twice at one width; cleared whenever the width changes.
    std::set<int> asked;                 // wanted or drawn at the current width
    int width = 0;                       // pixels across a page
    std::function<bool()> wantedAtWidth; // whether pages drawn at it are still wanted
    // Set when a job is started and cleared when drawWanted finds nothing left, both under the
    // mutex, so at most one job touches the document.
    bool isDrawing = false;
    bool isClosed = false;
    QPointer<PdfPagesView> view;
};

class PdfPagesView::Column : public QWidget {
public:
    explicit Column(PdfPagesView* view)
        : QWidget(view)
        , m_view(view)
    {
    }

    // The pages' places at the current width.
    QList<QRect> pageRects() const
    {
        QList<QRect> rects;
        // Pages fill the column's width less both margins, at least 1 pixel. Each height is that
        // width times the page's height-to-width ratio, so a 500-wide page with ratio 1.4 is 700
        // tall, followed by kPageGap.
        const int width = std::max(1, this->width() - 2 * kMargin);
        int y = kMargin;
        for (int i = 0; i < m_view->m_pageCount; ++i) {
            const QImage& page = m_view->m_pages.at(i);
            const double aspect = page.isNull() ? m_view->m_aspect
                                                : double(page.height()) / std::max(1, page.width());
            const int height = std::max(1, int(width * aspect));
            rects.append(QRect(kMargin, y, width, height));
            y += height + kPageGap;
        }
        return rects;
    }

    int contentHeight() const
    {
        const QList<QRect> rects = pageRects();
        return rects.isEmpty() ? 0 : rects.last().bottom() + kMargin;
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QList<QRect> rects = pageRects();
        for (int i = 0; i < rects.size(); ++i) {
            const QRect& rect = rects.at(i);
            // Only pages crossing the exposed area are painted; an undrawn page shows as a white
            // sheet with its border.
            if (!rect.intersects(event->rect())) continue;
            painter.fillRect(rect, Qt::white);
            const QImage& page = m_view->m_pages.at(i);
            if (!page.isNull()) painter.drawImage(rect, page);
            painter.setPen(Theme::line());
            painter.drawRect(rect.adjusted(0, 0, -1, -1));
        }
    }

private:
    PdfPagesView* m_view;
};

// Draws the wanted pages one after another until none is left.
void PdfPagesView::drawWanted(const std::shared_ptr<Renderer>& renderer)
{
    for (;;) {
        int index = -1;
        int width = 0;
        std::function<bool()> wanted;
        QPointer<PdfPagesView> view;
        {
            std::lock_guard lock(renderer->mutex);
            // isDrawing is cleared under the same lock requestVisiblePages reads it under, so any
            // page it queues is either taken by this loop or starts a new job.
            if (renderer->isClosed || renderer->wanted.empty() || !renderer->document) {
                renderer->isDrawing = false;
                return;
            }
            index = renderer->wanted.front();
            renderer->wanted.pop_front();
            width = renderer->width;
            wanted = renderer->wantedAtWidth;
            view = renderer->view;
        }
        // A page's longer side is its height for the usual portrait page; ask
        // for enough that the width comes out as wanted.
        const std::optional<RawImage> raw =
            renderer->document->render(index, int(width * kRenderHeadroom));
        QImage image = raw ? toImage(*raw) : QImage();
        // A result wider than asked is scaled down to exactly the width; a narrower one is kept
        // and stretched when painted.
        if (!image.isNull() && image.width() > width)
            image = image.scaledToWidth(width, Qt::SmoothTransformation);
        // The image goes to the application object's thread as a queued call. There it is dropped
        // if the view is gone or the width predicate says pages at this width are no longer
        // wanted.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [view, index, image, wanted] {
                if (view && wanted()) view->pageRendered(index, image);
            },
            Qt::QueuedConnection);
    }
}

PdfPagesView::PdfPagesView(const QString& path, QWidget* parent)
    : QScrollArea(parent)
    , m_renderer(std::make_shared<Renderer>())
    , m_column(new Column(this))
{
    setFrameShape(QFrame::NoFrame);
    ScrollBarStyle::apply(this);
    // The column is sized by hand to the viewport's width and its content height, not stretched by
    // the scroll area.
    setWidgetResizable(false);
    setWidget(m_column);
    setFocusPolicy(Qt::NoFocus);
    m_renderer->view = this;
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            &PdfPagesView::requestVisiblePages);

    std::shared_ptr<Renderer> renderer = m_renderer;
    // Runs on a worker. A file that cannot be opened gives 0 pages and aspect 0; the first page is
    // drawn small only to learn its shape.
    const auto opening = background::run(background::Pool::thumbnails, [path, renderer] {
        std::unique_ptr<PdfPages> document = PdfPages::open(path);
        int count = 0;
        double aspect = 0;
        if (document) {
            count = document->count();
            // The first page's shape stands for every page until each is drawn.
            if (const std::optional<RawImage> first = document->render(0, 200))
                aspect = double(first->height) / std::max(1, first->width);
        }
        {
            std::lock_guard lock(renderer->mutex);
            renderer->document = std::move(document);
        }
        return std::pair(count, aspect);
    });
    background::then(opening, this, [this](const std::pair<int, double>& opened) {
        documentOpened(opened.first, opened.second);
    });
}

PdfPagesView::~PdfPagesView()
{
    // A running job finishes its current page, then sees isClosed and stops; its results find the
    // view's QPointer null and are dropped.
    std::lock_guard lock(m_renderer->mutex);
    m_renderer->isClosed = true;
    m_renderer->wanted.clear();
}

int PdfPagesView::drawnPageCount() const
{
    return int(std::count_if(m_pages.begin(), m_pages.end(),
                             [](const QImage& page) { return !page.isNull(); }));
}

int PdfPagesView::pixelWidth() const
{
    const int width = std::max(1, viewport()->width() - 2 * kMargin);
    // Device pixels across a page: a 600-wide page area on a 2× screen is drawn 1200 pixels wide.
    return int(width * devicePixelRatioF());
}

void PdfPagesView::documentOpened(int count, double aspect)
{
    // A count of zero or less marks the document failed and shows no pages; an aspect of 0 keeps
    // the previous estimate.
    m_failed = count <= 0;
    m_pageCount = std::max(count, 0);
    if (aspect > 0) m_aspect = aspect;
    m_pages = QList<QImage>(m_pageCount);
    m_column->resize(viewport()->width(), m_column->contentHeight());
    emit opened();
    requestVisiblePages();
}

void PdfPagesView::pageRendered(int index, const QImage& image)
{
    if (index < 0 || index >= m_pageCount) return;
    QImage page = image;
    page.setDevicePixelRatio(devicePixelRatioF());
    m_pages[index] = page;
    m_column->resize(viewport()->width(), m_column->contentHeight());
    m_column->update();
    emit pageDrawn(index);
}

void PdfPagesView::requestVisiblePages()
{
    if (m_pageCount == 0) return;
    const int width = pixelWidth();
    const int top = verticalScrollBar()->value();
    // Uses column coordinates: scrolled to 1000 with a 500-high viewport, rows 1000 to 1500 are in
    // sight, and pages crossing 500 to 2000 count as near.
    const QRect visible(0, top, viewport()->width(), viewport()->height());
    const QList<QRect> rects = m_column->pageRects();
    std::deque<int> inSight;
    std::deque<int> near;
    for (int i = 0; i < rects.size(); ++i) {
        if (rects.at(i).intersects(visible))
            inSight.push_back(i);
        else if (rects.at(i).intersects(
                     visible.adjusted(0, -visible.height(), 0, visible.height())))
            near.push_back(i);
    }
    // A new width empties asked so every page can be queued again at it, and gives later jobs the
    // predicate their results are checked against.
    const bool widthChanged = m_width.moveTo(width);
    bool startDrawing = false;
    {
        std::lock_guard lock(m_renderer->mutex);
        if (widthChanged) {
            m_renderer->width = width;
            m_renderer->wantedAtWidth = m_width.stillWanted();
            m_renderer->asked.clear();
        }
        // Pages that scrolled out of sight before their turn are forgotten.
        for (int i : m_renderer->wanted)
            m_renderer->asked.erase(i);
        m_renderer->wanted.clear();
        for (const std::deque<int>* pages : {&inSight, &near}) {
            for (int i : *pages) {
                const bool drawn = !m_pages.at(i).isNull() && m_pages.at(i).width() == width;
                // Skipped are pages already drawn at exactly this width, and pages insert finds
                // already in asked, such as the one the job is drawing now.
                if (drawn || !m_renderer->asked.insert(i).second) continue;
                m_renderer->wanted.push_back(i);
            }
        }
        // An idle renderer with work left gets a new job, started after the lock is released.
        if (!m_renderer->isDrawing && !m_renderer->wanted.empty()) {
            m_renderer->isDrawing = true;
            startDrawing = true;
        }
    }
    if (startDrawing) {
        std::shared_ptr<Renderer> renderer = m_renderer;
        // The job reports through the view; nobody waits on its future.
        (void)background::run(background::Pool::thumbnails, [renderer] { drawWanted(renderer); });
    }
}

void PdfPagesView::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    m_column->resize(viewport()->width(), m_column->contentHeight());
    // A new viewport width changes both the page heights and the pixel width pages are drawn at.
    requestVisiblePages();
}

void PdfPagesView::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    requestVisiblePages();
}

} // namespace ovra
