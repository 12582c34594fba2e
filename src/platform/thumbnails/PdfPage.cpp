/*
 * Opens a user's PDF through md::PdfFile and reads its pages with poppler: the page count, each
 * page's text layer, and each page drawn as a RawImage. Each text or render call makes its own
 * poppler page for the index and frees it on return, so calls may come in any order. Rendering
 * picks a resolution from the crop box's longer side, asks poppler for ARGB32, then copies the
 * rows out with every pixel made opaque. renderPdfFirstPage is open followed by render of page 0.
 */
#include "PdfPage.h"

#include "platform/UserFile.h"
#include "platform/metadata/PdfFile.h"

#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

namespace ovra {

namespace {

constexpr double kPointsPerInch = 72.0;

// Copies row by row because poppler's bytes_per_row may exceed width * 4, while RawImage rows are
// packed exactly width * 4 apart.
RawImage copyOf(const poppler::image& rendered)
{
    RawImage image;
    image.width = rendered.width();
    image.height = rendered.height();
    image.bytesPerLine = qsizetype(image.width) * 4;
    image.pixels.resize(image.bytesPerLine * image.height);
    for (int y = 0; y < image.height; ++y) {
        const char* row = rendered.const_data() + qsizetype(y) * rendered.bytes_per_row();
        std::memcpy(image.pixels.data() + y * image.bytesPerLine, row,
                    std::size_t(image.bytesPerLine));
    }
    // The paper is opaque; make sure no stray alpha says otherwise.
    auto* pixels = reinterpret_cast<std::uint32_t*>(image.pixels.data());
    // ORing in 0xff000000 sets each pixel's alpha byte to 255, which matches the RawImage default
    // of hasAlpha = false.
    for (qsizetype i = 0, n = qsizetype(image.width) * image.height; i < n; ++i)
        pixels[i] |= 0xff000000u;
    return image;
}

} // namespace

std::unique_ptr<PdfPages> PdfPages::open(const QString& path)
{
    const std::optional<UserFile> file = UserFile::open(path);
    if (!file) return nullptr;
    return open(*file);
}

std::unique_ptr<PdfPages> PdfPages::open(const UserFile& file)
{
    std::unique_ptr<md::PdfFile> pdf = md::PdfFile::open(file);
    // A document that needs a password opens but is locked; it is refused here, so no page call
    // ever sees one.
    if (!pdf || pdf->document().is_locked()) return nullptr;
    return std::unique_ptr<PdfPages>(new PdfPages(std::move(pdf)));
}

PdfPages::PdfPages(std::unique_ptr<md::PdfFile> pdf)
    : m_pdf(std::move(pdf))
{
}

PdfPages::~PdfPages() = default;

int PdfPages::count() const
{
    return m_pdf->document().pages();
}

QString PdfPages::text(int index) const
{
    // An out-of-range index gives the same empty string as a page with no text.
    if (index < 0 || index >= count()) return {};
    const std::unique_ptr<poppler::page> page(m_pdf->document().create_page(index));
    if (!page) return {};
    const poppler::byte_array utf8 = page->text(poppler::rectf()).to_utf8();
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

std::optional<RawImage> PdfPages::render(int index, int maxSide) const
{
    if (maxSide <= 0 || index < 0 || index >= count()) return std::nullopt;
    const std::unique_ptr<poppler::page> page(m_pdf->document().create_page(index));
    if (!page) return std::nullopt;

    // The resolution that makes the longer side of the page `maxSide` pixels
    // (the same whichever way the page is turned).
    const poppler::rectf box = page->page_rect(poppler::crop_box);
    const double longer = std::max(box.width(), box.height());
    // Rejects zero, negative, NaN and infinite sizes before they reach the division.
    if (!(longer > 0) || !std::isfinite(longer)) return std::nullopt;
    // For example, an A4 crop box of 595 × 842 points with maxSide 256 gives 72 × 256 / 842 ≈ 21.9
    // dpi, which draws 256 × 181 pixels.
    const double dpi = kPointsPerInch * maxSide / longer;

    poppler::page_renderer renderer;
    renderer.set_render_hints(poppler::page_renderer::antialiasing |
                              poppler::page_renderer::text_antialiasing);
    renderer.set_image_format(poppler::image::format_argb32);
    const poppler::image rendered = renderer.render_page(page.get(), dpi, dpi);
    if (!rendered.is_valid() || rendered.width() <= 0 || rendered.height() <= 0)
        return std::nullopt;
    // copyOf reads four bytes per pixel, so any other format is refused.
    if (rendered.format() != poppler::image::format_argb32) return std::nullopt;
    return copyOf(rendered);
}

std::optional<RawImage> renderPdfFirstPage(const UserFile& file, int maxSide)
{
    if (maxSide <= 0) return std::nullopt;
    const std::unique_ptr<PdfPages> pages = PdfPages::open(file);
    if (!pages || pages->count() < 1) return std::nullopt;
    return pages->render(0, maxSide);
}

} // namespace ovra
