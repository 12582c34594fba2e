#include "DecodeCost.h"

#include <QIODevice>

#include <algorithm>
#include <limits>
#include <vector>

namespace ovra {

namespace {

// How far into a file its header is looked for: a JPEG's frame lies past its
// metadata (EXIF with its preview, colour profiles, editing notes), well
// within this. A frame that lies further is taken for a picture too large.
constexpr qint64 kMaxHeaderBytes = 4 * 1024 * 1024;
// Segments (and ICNS blocks) walked at most: a header of tiny segments would
// otherwise cost a read each.
constexpr int kMaxSegments = 4096;
// What the header is read in: a segment's marker and length are mostly
// within the piece read for the one before.
constexpr qint64 kPieceBytes = 4096;
// A cost no limit takes: the header could not be followed as far as its
// decoder will.
constexpr qint64 kUnknownCost = std::numeric_limits<qint64>::max();

constexpr qint64 kBytesPerPixel = 4;
// An 8×8 block of 16-bit coefficients.
constexpr qint64 kBlockBytes = 64 * 2;
// libjpeg decodes at n/8 of each side, n from 1 to 8.
constexpr qint64 kJpegEighths = 8;

// The big-endian number in `count` bytes of `data` at `at`, which the caller
// has checked are there.
quint32 bigEndian(const QByteArray& data, qsizetype at, int count)
{
    quint32 value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | uchar(data.at(at + i));
    return value;
}

// The bytes of a picture from where the device stood, which it is left at
// afterwards: through seeks on a file, within one peek on a stream; never
// past its end or the bound.
class Head {
public:
    explicit Head(QIODevice& device)
        : m_device(device)
        , m_start(device.pos())
        , m_isSequential(device.isSequential())
    {
        if (m_isSequential) {
            m_piece = device.peek(kMaxHeaderBytes);
            m_end = m_piece.size();
        } else {
            m_end = std::clamp<qint64>(device.size() - m_start, 0, kMaxHeaderBytes);
        }
    }
    ~Head()
    {
        if (!m_isSequential) m_device.seek(m_start);
    }
    Head(const Head&) = delete;
    Head& operator=(const Head&) = delete;

    // The byte at `offset`; -1 past the end.
    int byteAt(qint64 offset)
    {
        if (!hold(offset)) return -1;
        return uchar(m_piece.at(offset - m_pieceAt));
    }

    // `size` bytes at `offset`, fewer at the end.
    QByteArray bytes(qint64 offset, qint64 size)
    {
        if (offset < 0 || size <= 0 || offset >= m_end) return {};
        size = std::min(size, m_end - offset);
        if (offset >= m_pieceAt && offset + size <= m_pieceAt + m_piece.size())
            return m_piece.mid(offset - m_pieceAt, size);
        if (!m_device.seek(m_start + offset)) return {};
        return m_device.read(size);
    }

    quint16 be16(qint64 offset)
    {
        const QByteArray two = bytes(offset, 2);
        return two.size() == 2 ? quint16(bigEndian(two, 0, 2)) : 0;
    }
    quint32 be32(qint64 offset)
    {
        const QByteArray four = bytes(offset, 4);
        return four.size() == 4 ? bigEndian(four, 0, 4) : 0;
    }

private:
    bool hold(qint64 offset)
    {
        if (offset < 0 || offset >= m_end) return false;
        if (offset >= m_pieceAt && offset < m_pieceAt + m_piece.size()) return true;
        if (!m_device.seek(m_start + offset)) return false;
        m_pieceAt = offset;
        m_piece = m_device.read(std::min(kPieceBytes, m_end - offset));
        return !m_piece.isEmpty();
    }

    QIODevice& m_device;
    qint64 m_start;
    bool m_isSequential;
    qint64 m_end = 0; // from the start: the device's end or the bound
    QByteArray m_piece;
    qint64 m_pieceAt = 0;
};

qint64 ceilDiv(qint64 a, qint64 b)
{
    return (a + b - 1) / b;
}

qint64 pixelBytes(QSize size)
{
    return qint64(std::max(size.width(), 0)) * std::max(size.height(), 0) * kBytesPerPixel;
}

// A JPEG, as its decoder sees it.
namespace jpeg {

struct Sampling {
    int horizontal = 1;
    int vertical = 1;
};

bool isFrame(int marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool isProgressive(int marker)
{
    return marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
}

bool standsAlone(int marker)
{
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

// The next marker at or after `offset` as libjpeg finds it: bytes that are
// no marker are passed over, as are fill bytes and stuffed zeros. The offset
// ends on the marker's code; -1 when there is none within the bound.
int nextMarker(Head& head, qint64& offset)
{
    while (true) {
        int byte = head.byteAt(offset++);
        while (byte >= 0 && byte != 0xFF)
            byte = head.byteAt(offset++);
        while (byte == 0xFF)
            byte = head.byteAt(offset++);
        if (byte < 0) return -1;
        if (byte != 0) {
            --offset;
            return byte;
        }
    }
}

// The coefficients libjpeg keeps of the whole image: each component's
// blocks, padded to whole units of its sampling.
qint64 coefficientBytes(QSize frame, const std::vector<Sampling>& components)
{
    int widest = 1;
    int tallest = 1;
    for (const Sampling& component : components) {
        widest = std::max(widest, component.horizontal);
        tallest = std::max(tallest, component.vertical);
    }
    qint64 bytes = 0;
    for (const Sampling& component : components) {
        const qint64 across = ceilDiv(qint64(frame.width()) * component.horizontal, widest * 8);
        const qint64 down = ceilDiv(qint64(frame.height()) * component.vertical, tallest * 8);
        bytes += ceilDiv(across, component.horizontal) * component.horizontal *
                 ceilDiv(down, component.vertical) * component.vertical * kBlockBytes;
    }
    return bytes;
}

// Reads the frame's size and sampling from a frame segment's body.
bool readFrame(Head& head, qint64 body, QSize& frame, std::vector<Sampling>& components)
{
    const QByteArray fields = head.bytes(body, 6);
    if (fields.size() < 6) return false;
    const int height = int(bigEndian(fields, 1, 2));
    const int width = int(bigEndian(fields, 3, 2));
    const int count = uchar(fields.at(5));
    const QByteArray list = head.bytes(body + 6, qint64(count) * 3);
    if (list.size() < qint64(count) * 3) return false;
    for (int i = 0; i < count; ++i) {
        // libjpeg refuses a factor outside 1–4 before it allocates anything.
        const int factors = uchar(list.at(i * 3 + 1));
        components.push_back({std::clamp(factors >> 4, 1, 4), std::clamp(factors & 0x0F, 1, 4)});
    }
    frame = QSize(width, height);
    return true;
}

// Walks the segments up to the first scan, as libjpeg reads them before it
// decodes: the frame says how large and how sampled, the frame's kind and the
// first scan whether the image is decoded in one pass.
void read(Head& head, PictureHeader& header)
{
    header.kind = PictureHeader::Kind::Jpeg;
    std::vector<Sampling> components;
    bool isProgressiveFrame = false;
    int firstScanComponents = -1;
    qint64 offset = 2;
    for (int segment = 0; segment < kMaxSegments; ++segment) {
        const int marker = nextMarker(head, offset);
        if (marker < 0 || marker == 0xD8 || marker == 0xD9) break;
        ++offset;
        if (standsAlone(marker)) continue;
        const int length = head.be16(offset);
        if (length < 2) break;
        if (isFrame(marker) && components.empty()) {
            if (!readFrame(head, offset + 2, header.frame, components)) break;
            isProgressiveFrame = isProgressive(marker);
        } else if (marker == 0xDA) {
            const int count = head.byteAt(offset + 2);
            if (count >= 0) firstScanComponents = count;
            break;
        }
        offset += length;
    }
    if (components.empty()) {
        header.frame = QSize();
        return;
    }
    // A scan not found within the bound is taken for one short of components.
    header.keepsWholeImage = isProgressiveFrame || firstScanComponents < int(components.size());
    header.coefficientBytes = coefficientBytes(header.frame, components);
}

// The size libjpeg decodes at when asked for `target`: the least n/8 of each
// side that covers it, as Qt's reader asks.
QSize decodedSize(QSize frame, QSize target)
{
    if (!target.isValid() || target.isEmpty() || frame.isEmpty()) return frame;
    const qint64 across = ceilDiv(qint64(target.width()) * kJpegEighths, frame.width());
    const qint64 down = ceilDiv(qint64(target.height()) * kJpegEighths, frame.height());
    const qint64 eighths = std::clamp<qint64>(std::max(across, down), 1, kJpegEighths);
    return QSize(int(ceilDiv(frame.width() * eighths, kJpegEighths)),
                 int(ceilDiv(frame.height() * eighths, kJpegEighths)));
}

} // namespace jpeg

// An ICNS file: blocks of a type and a length, the first a table of contents
// whose lengths Qt's reader trusts when it reads an entry.
namespace icns {

constexpr char kTableOfContents[] = "TOC ";
constexpr qint64 kBlockHeaderBytes = 8;

void read(Head& head, PictureHeader& header)
{
    header.kind = PictureHeader::Kind::Icns;
    const qint64 end = head.be32(4);
    qint64 offset = kBlockHeaderBytes;
    for (int block = 0; block < kMaxSegments && offset + kBlockHeaderBytes <= end; ++block) {
        const QByteArray type = head.bytes(offset, 4);
        const qint64 length = head.be32(offset + 4);
        if (type.size() < 4 || length < kBlockHeaderBytes) return;
        header.largestRead = std::max(header.largestRead, length);
        if (type == kTableOfContents) {
            const qint64 first = offset + kBlockHeaderBytes;
            // A table that runs past what is looked at may claim anything.
            if (first + length - kBlockHeaderBytes > kMaxHeaderBytes) {
                header.largestRead = kUnknownCost;
                return;
            }
            const QByteArray table = head.bytes(first, length - kBlockHeaderBytes);
            for (qint64 entry = 0; entry + kBlockHeaderBytes <= table.size();
                 entry += kBlockHeaderBytes)
                header.largestRead =
                    std::max<qint64>(header.largestRead, bigEndian(table, entry + 4, 4));
        }
        offset += length;
    }
}

} // namespace icns

} // namespace

PictureHeader readPictureHeader(QIODevice& device)
{
    PictureHeader header;
    Head head(device);
    const QByteArray magic = head.bytes(0, 4);
    if (magic.startsWith("\xFF\xD8"))
        jpeg::read(head, header);
    else if (magic == "icns")
        icns::read(head, header);
    return header;
}

qint64 decodeCost(const PictureHeader& header, const QByteArray& format, QSize size, QSize target)
{
    switch (header.kind) {
    case PictureHeader::Kind::Jpeg:
        // Qt found a frame where we did not look: past the bound.
        if (!header.frame.isValid()) return size.isValid() ? kUnknownCost : 0;
        if (header.keepsWholeImage) return header.coefficientBytes;
        return pixelBytes(jpeg::decodedSize(header.frame, target));
    case PictureHeader::Kind::Icns: return header.largestRead;
    case PictureHeader::Kind::Other: break;
    }
    if (format == "svg" || format == "svgz") return pixelBytes(target);
    return size.isValid() ? pixelBytes(size) : 0;
}

} // namespace ovra
