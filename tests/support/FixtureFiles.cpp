/*
 * Builds test fixtures as bytes or files: PNG, JPEG, TIFF, GIF and BMP images, WAV sound, encoded
 * audio and video, and PDF documents. Qt encoders produce the ordinary images, while TIFF, EXIF,
 * GIF, WAV and the damaged or lying images are assembled byte by byte from the helpers in the
 * anonymous namespace. Encoded media goes through MediaWriter, which opens libavformat and
 * libavcodec streams, interleaves their packets by time and writes the trailer. PDFs come from
 * QPdfWriter, optionally followed by an appended incremental update, or are written entirely by
 * hand. Failures are reported to GoogleTest with ADD_FAILURE and also returned as false or as
 * empty bytes.
 */
#include "FixtureFiles.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace ovra::test {

namespace {

// Little helpers

QByteArray u16(quint16 v, bool bigEndian)
{
    // Places the high byte first when big-endian, so 0x1234 gives 12 34 big-endian and 34 12
    // little-endian.
    QByteArray b(2, Qt::Uninitialized);
    b[bigEndian ? 0 : 1] = char(v >> 8);
    b[bigEndian ? 1 : 0] = char(v);
    return b;
}

QByteArray u32(quint32 v, bool bigEndian)
{
    // The half written first is the high one for big-endian and the low one otherwise, so
    // 0x11223344 gives 11 22 33 44 or 44 33 22 11.
    QByteArray b = u16(quint16(bigEndian ? v >> 16 : v), bigEndian);
    b += u16(quint16(bigEndian ? v : v >> 16), bigEndian);
    return b;
}

QByteArray le16(quint16 v)
{
    return u16(v, false);
}
QByteArray le32(quint32 v)
{
    return u32(v, false);
}

QImage filledImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    return image;
}

// When Qt cannot encode, the failure is recorded and whatever bytes exist (possibly none) are
// still returned.
QByteArray encodeImage(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format)) ADD_FAILURE() << "cannot encode a " << format << " fixture";
    return bytes;
}

// Text drawing needs a GUI application; tests run without one unless they make it.
void ensureGuiApplication()
{
    // An existing application cannot be replaced, so a plain QCoreApplication is reported rather
    // than replaced.
    if (QCoreApplication::instance()) {
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            ADD_FAILURE() << "PDF fixtures need a QGuiApplication, and a QCoreApplication exists";
        return;
    }
    // The offscreen platform is chosen only when none is set, so a test run can still pick its
    // own.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // argc and argv are static because Qt's application object keeps referring to them for as long
    // as it lives.
    static int argc = 1;
    static char name[] = "ovra-tests";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv); // lives until the process ends
}

// TIFF structures

constexpr quint16 kAscii = 2;
// TIFF field type codes, as written in each entry's type field.
constexpr quint16 kShort = 3;
constexpr quint16 kLong = 4;

// One 12-byte IFD entry, whose value is stored inline or elsewhere depending on its length.
struct TiffEntry {
    quint16 tag;
    quint16 type;
    quint32 count;
    QByteArray value; // in the file's byte order
};

TiffEntry asciiEntry(quint16 tag, const QByteArray& text)
{
    // The count includes the terminating NUL, so "ab" has count 3 and a 3-byte value, which fits
    // inline.
    return {tag, kAscii, quint32(text.size() + 1), text + '\0'};
}

TiffEntry longEntry(quint16 tag, quint32 value, bool bigEndian)
{
    return {tag, kLong, 1, u32(value, bigEndian)};
}

TiffEntry shortEntry(quint16 tag, quint16 value, bool bigEndian)
{
    return {tag, kShort, 1, u16(value, bigEndian)};
}

// Header, then `pixels` at offset 8, then IFD0, the EXIF IFD (when it has
// entries) and the values too long to sit inside their entries.
QByteArray tiffStructure(bool bigEndian, const QByteArray& pixels, QList<TiffEntry> ifd0,
                         QList<TiffEntry> exifIfd)
{
    // Each IFD holds a 2-byte entry count, 12 bytes per entry, and a 4-byte offset to the next
    // IFD.
    const auto ifdSize = [](qsizetype entries) { return quint32(2 + 12 * entries + 4); };
    // Odd pixel data gets one pad byte so the IFD starts on an even offset, as TIFF requires. For
    // example, 5 pixel bytes put IFD0 at 8+5+1 = 14.
    const quint32 ifd0Offset = quint32(8 + pixels.size() + (pixels.size() & 1));
    const quint32 exifOffset = ifd0Offset + ifdSize(ifd0.size() + (exifIfd.isEmpty() ? 0 : 1));
    const quint32 dataOffset = exifOffset + (exifIfd.isEmpty() ? 0 : ifdSize(exifIfd.size()));
    // Added only after every offset is computed; its count was already included in IFD0's size
    // above.
    if (!exifIfd.isEmpty()) ifd0.append(longEntry(0x8769, exifOffset, bigEndian));

    QByteArray data;
    const auto writeIfd = [&](QList<TiffEntry> entries) {
        // TIFF readers expect the entries of an IFD in ascending tag order, so each list is sorted
        // before writing.
        std::sort(entries.begin(), entries.end(),
                  [](const TiffEntry& a, const TiffEntry& b) { return a.tag < b.tag; });
        QByteArray ifd = u16(quint16(entries.size()), bigEndian);
        for (const TiffEntry& e : entries) {
            ifd += u16(e.tag, bigEndian) + u16(e.type, bigEndian) + u32(e.count, bigEndian);
            // Values of 4 bytes or fewer are stored inline, padded with zeros; longer ones are
            // stored as an offset into the data area.
            if (e.value.size() <= 4) {
                ifd += e.value + QByteArray(4 - e.value.size(), '\0');
            } else {
                // The data area follows the IFDs in the order they are written (IFD0 first), so
                // each value's offset is dataOffset plus what is already queued.
                ifd += u32(dataOffset + quint32(data.size()), bigEndian);
                data += e.value;
                // Keeps every out-of-line value on an even offset.
                if (data.size() & 1) data += '\0';
            }
        }
        return ifd + u32(0, bigEndian); // no next IFD
    };

    // The byte-order mark, followed by 42 in the same byte order, then the offset of IFD0.
    QByteArray out = bigEndian ? QByteArray("MM\0*", 4) : QByteArray("II*\0", 4);
    out += u32(ifd0Offset, bigEndian);
    out += pixels;
    if (pixels.size() & 1) out += '\0';
    out += writeIfd(ifd0);
    if (!exifIfd.isEmpty()) out += writeIfd(exifIfd);
    return out + data;
}

void addCameraEntries(const ExifSpec& exif, QList<TiffEntry>& ifd0, QList<TiffEntry>& exifIfd)
{
    // Make and model belong in IFD0 and the capture date and its offset in the Exif IFD; empty
    // fields produce no entry at all.
    if (!exif.make.isEmpty()) ifd0.append(asciiEntry(0x010F, exif.make));
    if (!exif.model.isEmpty()) ifd0.append(asciiEntry(0x0110, exif.model));
    if (!exif.dateTimeOriginal.isEmpty()) exifIfd.append(asciiEntry(0x9003, exif.dateTimeOriginal));
    if (!exif.offsetTimeOriginal.isEmpty())
        exifIfd.append(asciiEntry(0x9011, exif.offsetTimeOriginal));
}

// Media encoding

struct Codecs {
    const char* video = nullptr;
    // Tried in order by audioEncoder; an empty list marks an extension that cannot be encoded.
    QList<const char*> audio; // first one this build has wins
};

Codecs codecsFor(const QString& extension)
{
    // Callers pass the extension lowercased; any extension not listed here returns empty Codecs.
    if (extension == u"flac") return {nullptr, {"flac"}};
    if (extension == u"ogg") return {nullptr, {"libvorbis", "vorbis"}};
    if (extension == u"m4a") return {nullptr, {"aac"}};
    if (extension == u"mp3") return {nullptr, {"libmp3lame"}};
    if (extension == u"mp4") return {"mpeg4", {"aac"}};
    if (extension == u"mkv") return {"mpeg4", {"flac"}};
    if (extension == u"avi") return {"mjpeg", {"pcm_s16le"}};
    return {};
}

const AVCodec* audioEncoder(const Codecs& codecs)
{
    // The first name this libavcodec build knows wins, so ogg uses libvorbis when it is present
    // and falls back to the native vorbis encoder otherwise.
    for (const char* name : codecs.audio)
        if (const AVCodec* codec = avcodec_find_encoder_by_name(name)) return codec;
    return nullptr;
}

// Video timestamps count frames at this rate, and audio timestamps count samples at kSampleRate.
constexpr int kFramesPerSecond = 10;
constexpr int kSampleRate = 44100;

struct Encoder {
    AVStream* stream = nullptr;
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    // nextPts is the timestamp of the next frame to send and endPts the first timestamp that is
    // not sent; both are in the codec context's time base.
    std::int64_t nextPts = 0;
    std::int64_t endPts = 0;
    // Set once the null flush frame has been sent; encodeAll then skips this encoder.
    bool flushed = false;

    ~Encoder()
    {
        // The stream is not freed here because the format context owns it and frees it in
        // avformat_free_context.
        av_frame_free(&frame);
        avcodec_free_context(&context);
    }
};

class MediaWriter {
public:
    explicit MediaWriter(const QString& path)
        : m_path(path)
    {
    }
    ~MediaWriter()
    {
        // Encoders are released before the format context they hang on, and the file is closed
        // only if it was opened and the format writes to a file.
        m_video.reset();
        m_audio.reset();
        if (m_format) {
            if (m_format->pb && !(m_format->oformat->flags & AVFMT_NOFILE))
                avio_closep(&m_format->pb);
            avformat_free_context(m_format);
        }
        av_packet_free(&m_packet);
    }

    // A width of 0 means no video stream. Any failure returns false and leaves cleanup to the
    // destructor.
    bool write(int width, int height, double seconds, bool withAudio, const MediaTags& tags)
    {
        av_log_set_level(AV_LOG_QUIET);
        // The container is guessed from the path's extension, and so are the codec names.
        const Codecs codecs = codecsFor(QFileInfo(m_path).suffix().toLower());
        const QByteArray path = QFile::encodeName(m_path);
        if (avformat_alloc_output_context2(&m_format, nullptr, nullptr, path.constData()) < 0)
            return false;
        m_packet = av_packet_alloc();
        // Streams must exist before tags are set (setTags also writes audio stream metadata) and
        // before the header is written.
        if (width > 0 && !openVideo(codecs, width, height, seconds)) return false;
        if (withAudio && !openAudio(codecs, seconds)) return false;
        setTags(tags);
        // Formats flagged AVFMT_NOFILE do their own I/O, so no file is opened for them.
        if (!(m_format->oformat->flags & AVFMT_NOFILE) &&
            avio_open(&m_format->pb, path.constData(), AVIO_FLAG_WRITE) < 0)
            return false;
        if (avformat_write_header(m_format, nullptr) < 0) return false;
        if (!encodeAll()) return false;
        return av_write_trailer(m_format) == 0;
    }

private:
    bool openStream(std::unique_ptr<Encoder>& encoder, const AVCodec* codec,
                    const std::function<void(AVCodecContext*)>& configure)
    {
        // Fails when this build lacks the encoder; configure therefore runs only with a non-null
        // codec.
        if (!codec) return false;
        encoder = std::make_unique<Encoder>();
        encoder->stream = avformat_new_stream(m_format, nullptr);
        encoder->context = avcodec_alloc_context3(codec);
        if (!encoder->stream || !encoder->context) return false;
        configure(encoder->context);
        // Allows encoders that libavcodec marks as experimental.
        encoder->context->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
        // Containers that want codec extradata in their header need the encoder to produce it as
        // global header data.
        if (m_format->oformat->flags & AVFMT_GLOBALHEADER)
            encoder->context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(encoder->context, codec, nullptr) < 0) return false;
        if (avcodec_parameters_from_context(encoder->stream->codecpar, encoder->context) < 0)
            return false;
        // Only a starting point: writing the header may change the stream time base, which is why
        // encodeNext rescales every packet.
        encoder->stream->time_base = encoder->context->time_base;
        encoder->frame = av_frame_alloc();
        return encoder->frame != nullptr;
    }

    bool openVideo(const Codecs& codecs, int width, int height, double seconds)
    {
        const AVCodec* codec = codecs.video ? avcodec_find_encoder_by_name(codecs.video) : nullptr;
        const bool opened = openStream(m_video, codec, [&](AVCodecContext* c) {
            c->width = width;
            c->height = height;
            c->time_base = AVRational{1, kFramesPerSecond};
            c->framerate = AVRational{kFramesPerSecond, 1};
            // Uses the encoder's first supported pixel format and falls back to planar 4:2:0 when
            // it lists none.
            c->pix_fmt = codec->pix_fmts ? codec->pix_fmts[0] : AV_PIX_FMT_YUV420P;
            // A keyframe each second.
            c->gop_size = kFramesPerSecond;
            c->bit_rate = 200000;
        });
        if (!opened) return false;
        AVFrame* f = m_video->frame;
        f->format = m_video->context->pix_fmt;
        f->width = width;
        f->height = height;
        // Rounded to whole frames and never fewer than one: 2.5 s gives 25 frames, and 0.04 s
        // rounds to 0 and becomes 1.
        m_video->endPts = std::max<std::int64_t>(1, std::llround(seconds * kFramesPerSecond));
        return av_frame_get_buffer(f, 0) == 0;
    }

    bool openAudio(const Codecs& codecs, double seconds)
    {
        const AVCodec* codec = audioEncoder(codecs);
        const bool opened = openStream(m_audio, codec, [&](AVCodecContext* c) {
            c->sample_rate = kSampleRate;
            c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
            // Default stereo layout.
            av_channel_layout_default(&c->ch_layout, 2);
            c->time_base = AVRational{1, kSampleRate};
            c->bit_rate = 64000;
        });
        if (!opened) return false;
        AVFrame* f = m_audio->frame;
        AVCodecContext* c = m_audio->context;
        f->format = c->sample_fmt;
        f->sample_rate = c->sample_rate;
        // A frame_size of 0 means the encoder accepts any frame size, so 1024 samples per frame
        // are used then.
        f->nb_samples = c->frame_size > 0 ? c->frame_size : 1024;
        if (av_channel_layout_copy(&f->ch_layout, &c->ch_layout) < 0) return false;
        // For example, 1.5 s gives 66150 samples. The last frame can run past this, because frames
        // are only ever whole.
        m_audio->endPts = std::llround(seconds * kSampleRate);
        if (av_frame_get_buffer(f, 0) < 0) return false;
        // The silence is written once; later frames reuse the buffer and change only their pts.
        return av_samples_set_silence(f->data, 0, f->nb_samples, c->ch_layout.nb_channels,
                                      c->sample_fmt) >= 0;
    }

    void setTags(const MediaTags& tags)
    {
        const std::pair<const char*, QString> pairs[] = {{"title", tags.title},
                                                         {"artist", tags.artist},
                                                         {"album", tags.album},
                                                         {"genre", tags.genre}};
        for (const auto& [key, value] : pairs) {
            if (value.isEmpty()) continue;
            // Every non-empty tag is set on the file's metadata and, when there is audio, on the
            // audio stream's as well.
            av_dict_set(&m_format->metadata, key, value.toUtf8().constData(), 0);
            // Ogg writes the comments of each stream, not the file's.
            if (m_audio)
                av_dict_set(&m_audio->stream->metadata, key, value.toUtf8().constData(), 0);
        }
    }

    // Repeatedly encodes whichever unflushed stream has the earliest next timestamp, compared
    // across the two time bases, so packets reach the muxer in time order. For example, video at
    // frame 3 (0.3 s) against audio at sample 11025 (0.25 s) sends audio first. Returns true once
    // both streams are flushed.
    bool encodeAll()
    {
        for (;;) {
            Encoder* next = nullptr;
            for (Encoder* e : {m_video.get(), m_audio.get()}) {
                if (!e || e->flushed) continue;
                if (!next || av_compare_ts(e->nextPts, e->context->time_base, next->nextPts,
                                           next->context->time_base) < 0)
                    next = e;
            }
            if (!next) return true;
            if (!encodeNext(*next)) return false;
        }
    }

    bool encodeNext(Encoder& e)
    {
        int sent;
        // Reaching endPts sends the null frame that drains the encoder and marks the stream
        // flushed. Audio overshoots: 44100 samples with 1024-sample frames sends pts 0 to 44032,
        // so 44 frames and 45056 samples.
        if (e.nextPts >= e.endPts) {
            sent = avcodec_send_frame(e.context, nullptr);
            e.flushed = true;
        } else {
            // The encoder may still hold a reference to the previous frame's buffers; making the
            // frame writable gives it buffers of its own first.
            if (av_frame_make_writable(e.frame) < 0) return false;
            if (&e == m_video.get()) paintFrame(e.frame, e.nextPts);
            e.frame->pts = e.nextPts;
            // Video advances one frame and audio advances by the frame's sample count, both in
            // their own time base.
            e.nextPts += (&e == m_video.get()) ? 1 : e.frame->nb_samples;
            sent = avcodec_send_frame(e.context, e.frame);
        }
        if (sent < 0) return false;
        for (;;) {
            const int received = avcodec_receive_packet(e.context, m_packet);
            // EAGAIN means the encoder wants more input, and EOF follows the flush; both end this
            // round without error.
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return true;
            if (received < 0) return false;
            // Converts from the codec's time base to the one the muxer settled on.
            av_packet_rescale_ts(m_packet, e.context->time_base, e.stream->time_base);
            m_packet->stream_index = e.stream->index;
            if (av_interleaved_write_frame(m_format, m_packet) < 0) return false;
        }
    }

    // A moving gradient, so frames differ and the encoder has something to code.
    static void paintFrame(AVFrame* f, std::int64_t index)
    {
        // Assumes a planar picture with luma in plane 0 and chroma planes at half width and half
        // height. Luma wraps at 256; pixel (3,4) of frame 2 gets 3+4+16 = 23.
        for (int y = 0; y < f->height; ++y)
            for (int x = 0; x < f->width; ++x)
                f->data[0][y * f->linesize[0] + x] = std::uint8_t(x + y + index * 8);
        // Chroma is held at 128, which leaves the frame without colour.
        for (int plane = 1; plane < 3; ++plane)
            for (int y = 0; y < (f->height + 1) / 2; ++y)
                std::fill_n(f->data[plane] + y * f->linesize[plane], (f->width + 1) / 2,
                            std::uint8_t(128));
    }

    QString m_path;
    AVFormatContext* m_format = nullptr;
    AVPacket* m_packet = nullptr;
    std::unique_ptr<Encoder> m_video;
    std::unique_ptr<Encoder> m_audio;
};

// PDF

QByteArray pdfText(const QString& text)
{
    // UTF-16BE with a byte-order mark, in hex: safe for any character.
    QByteArray bytes("\xFE\xFF", 2);
    // Each UTF-16 code unit is written big-endian, so "A" becomes <FEFF0041>.
    for (const QChar c : text)
        bytes += u16(c.unicode(), true);
    return '<' + bytes.toHex().toUpper() + '>';
}

// Appends an incremental update that gives the document an information
// dictionary with the title and author (QPdfWriter has no author field).
bool appendInfo(const QString& path, const QString& title, const QString& author)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) return false;
    const QByteArray pdf = file.readAll();
    // Only the last trailer and startxref matter, since they describe the document as it currently
    // stands.
    const qsizetype trailerAt = pdf.lastIndexOf("trailer");
    const qsizetype startxrefAt = pdf.lastIndexOf("startxref");
    // Files without a classic trailer, for example ones that use cross-reference streams only, are
    // left untouched and false is returned.
    if (trailerAt < 0 || startxrefAt < 0) return false;
    const QString trailer = QString::fromLatin1(pdf.mid(trailerAt, startxrefAt - trailerAt));
    const auto size = QRegularExpression(QStringLiteral(R"(/Size\s+(\d+))")).match(trailer);
    const auto root =
        QRegularExpression(QStringLiteral(R"(/Root\s+(\d+\s+\d+\s+R))")).match(trailer);
    const auto prev = QRegularExpression(QStringLiteral(R"(startxref\s+(\d+))"))
                          .match(QString::fromLatin1(pdf.mid(startxrefAt)));
    if (!size.hasMatch() || !root.hasMatch() || !prev.hasMatch()) return false;
    // /Size is one past the highest object number, so it is also the number of the new object. A
    // /Size of 7 makes object 7 and a new /Size of 8.
    const int object = size.captured(1).toInt();

    QByteArray update = "\n";
    // Offsets are counted from the start of the file because the update is appended at its end.
    const qsizetype objectAt = pdf.size() + update.size();
    update += QByteArray::number(object) + " 0 obj\n<< /Title " + pdfText(title) + " /Author " +
              pdfText(author) + " >>\nendobj\n";
    const qsizetype xrefAt = pdf.size() + update.size();
    // A cross-reference subsection of one entry: a 10-digit offset, generation 00000 and "n",
    // padded to the 20 bytes each entry must take.
    update += "xref\n" + QByteArray::number(object) + " 1\n" +
              QByteArray::number(objectAt).rightJustified(10, '0') + " 00000 n \n";
    // The new trailer keeps the old /Root and points /Prev at the previous cross-reference, so
    // readers still find every earlier object.
    update += "trailer\n<< /Size " + QByteArray::number(object + 1) + " /Root " +
              root.captured(1).toLatin1() + " /Info " + QByteArray::number(object) + " 0 R /Prev " +
              prev.captured(1).toLatin1() + " >>\nstartxref\n" + QByteArray::number(xrefAt) +
              "\n%%EOF\n";
    // Everything already in the file stays as it was; the update is written only after the end.
    return file.seek(pdf.size()) && file.write(update) == update.size();
}

// A PDF from numbered objects ("<< … >>" bodies), with a correct cross-reference
// table, and extra trailer entries.
QByteArray handWrittenPdf(const QList<QByteArray>& objects, const QByteArray& trailerExtra)
{
    // Objects are numbered from 1 in list order, and the trailer names object 1 as /Root, so the
    // first object must be the catalog.
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xrefAt = pdf.size();
    // Entry 0 is the mandatory free entry with generation 65535, so n objects make a subsection "0
    // n+1" and a /Size of n+1.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R " +
           trailerExtra + " >>\nstartxref\n" + QByteArray::number(xrefAt) + "\n%%EOF\n";
    return pdf;
}

quint32 crc32(const QByteArray& bytes)
{
    // Bitwise, reflected CRC-32 as carried by PNG chunks: it starts from all ones, the mask
    // 0u-(crc&1) applies the polynomial only when the low bit is set, and the result is inverted
    // at the end.
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray be32(quint32 v)
{
    const char bytes[] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(bytes, 4);
}

} // namespace

// Images

QByteArray pngBytes(int width, int height, const QList<std::pair<QString, QString>>& texts)
{
    // Each key/value pair becomes a text entry that Qt's PNG writer stores in the file.
    QImage image = filledImage(width, height);
    for (const auto& [key, value] : texts)
        image.setText(key, value);
    return encodeImage(image, "PNG");
}

QByteArray pngBytes(const QImage& image)
{
    return encodeImage(image, "PNG");
}

QImage typedNote(const QStringList& lines)
{
    // 900 px wide and 100 px per line, so two lines give a 260 px picture with baselines at 90 and
    // 190.
    QImage image(900, 60 + 100 * int(lines.size()), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(48);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (qsizetype i = 0; i < lines.size(); ++i)
        painter.drawText(QPointF(40, 90 + 100 * double(i)), lines[i]);
    return image;
}

QByteArray exifBytes(const ExifSpec& exif)
{
    QList<TiffEntry> ifd0;
    QList<TiffEntry> exifIfd;
    addCameraEntries(exif, ifd0, exifIfd);
    // No pixel data is passed, so IFD0 starts right after the 8-byte header.
    return tiffStructure(exif.bigEndian, {}, ifd0, exifIfd);
}

QByteArray jpegBytes(int width, int height, const std::optional<ExifSpec>& exif)
{
    QByteArray jpeg = encodeImage(filledImage(width, height), "JPEG");
    // Without EXIF, or when encoding produced less than the start-of-image marker, the plain JPEG
    // is returned.
    if (!exif || jpeg.size() < 2) return jpeg;
    const QByteArray payload = QByteArray("Exif\0\0", 6) + exifBytes(*exif);
    // The APP1 length counts its own two bytes and the payload but not the marker.
    const QByteArray segment =
        QByteArray("\xFF\xE1", 2) + u16(quint16(payload.size() + 2), true) + payload;
    // Inserted directly after the 2-byte start-of-image marker.
    return jpeg.insert(2, segment);
}

QByteArray tiffBytes(int width, int height, const ExifSpec& exif)
{
    const bool be = exif.bigEndian;
    // One 8-bit grey sample per pixel, all set to 0x80, in a single strip.
    const QByteArray pixels(qsizetype(width) * height, char(0x80));
    QList<TiffEntry> ifd0 = {
        longEntry(0x0100, quint32(width), be),         // ImageWidth
        longEntry(0x0101, quint32(height), be),        // ImageLength
        shortEntry(0x0102, 8, be),                     // BitsPerSample
        shortEntry(0x0103, 1, be),                     // Compression: none
        shortEntry(0x0106, 1, be),                     // Photometric: black is zero
        longEntry(0x0111, 8, be),                      // StripOffsets
        shortEntry(0x0115, 1, be),                     // SamplesPerPixel
        longEntry(0x0116, quint32(height), be),        // RowsPerStrip
        longEntry(0x0117, quint32(pixels.size()), be), // StripByteCounts
    };
    // StripOffsets is 8 because tiffStructure always places the pixels right after the header.
    QList<TiffEntry> exifIfd;
    addCameraEntries(exif, ifd0, exifIfd);
    return tiffStructure(be, pixels, ifd0, exifIfd);
}

QByteArray gifBytes(int width, int height)
{
    QByteArray gif = "GIF89a" + le16(quint16(width)) + le16(quint16(height));
    gif += QByteArray("\x80\x00\x00", 3); // a global table of two colours
    gif += QByteArray("\x28\x78\xC8\xFF\xFF\xFF", 6);
    // An image descriptor covering the whole screen from (0,0), with no local colour table.
    gif += ',' + le16(0) + le16(0) + le16(quint16(width)) + le16(quint16(height)) + '\0';
    // LZW with a minimum code size of 2, written as "clear, pixel, pixel" over and
    // over: the code table never grows past 3-bit codes, so no compressor is needed.
    constexpr int kClear = 4;
    // With a minimum code size of 2, codes 4 and 5 are the clear and end codes.
    constexpr int kEnd = 5;
    QByteArray codes;
    quint32 bits = 0;
    int bitCount = 0;
    // Packs 3-bit codes least-significant bit first, writing out each byte as soon as it is
    // complete.
    const auto put = [&](int code) {
        bits |= quint32(code) << bitCount;
        bitCount += 3;
        while (bitCount >= 8) {
            codes += char(bits & 0xFF);
            bits >>= 8;
            bitCount -= 8;
        }
    };
    const qsizetype pixels = qsizetype(width) * height;
    for (qsizetype i = 0; i < pixels; ++i) {
        if (i % 2 == 0) put(kClear);
        put(0);
    }
    put(kEnd);
    // Flushes the last partial byte, whose unused high bits are zero.
    if (bitCount > 0) codes += char(bits & 0xFF);
    // The LZW minimum code size, followed by the data in sub-blocks.
    gif += '\x02';
    // Sub-blocks carry at most 255 bytes, each preceded by its length.
    for (qsizetype at = 0; at < codes.size(); at += 255) {
        const QByteArray block = codes.mid(at, 255);
        gif += char(block.size()) + block;
    }
    // The empty sub-block ends the image data, and ';' ends the file.
    gif += '\0';
    gif += ';';
    return gif;
}

QByteArray bmpBytes(int width, int height)
{
    return encodeImage(filledImage(width, height), "BMP");
}

// Audio and video

QByteArray wavBytes(double seconds, const MediaTags& tags)
{
    // Mono 16-bit PCM silence at 8 kHz, so 0.5 s gives 4000 samples and 8000 data bytes.
    constexpr quint32 kRate = 8000;
    const quint32 samples = quint32(std::llround(seconds * kRate));
    // The PCM format fields in order: format 1, one channel, sample rate, byte rate, block align
    // and bits per sample.
    QByteArray fmt = le16(1) + le16(1) + le32(kRate) + le32(kRate * 2) + le16(2) + le16(16);
    QByteArray info = "INFO";
    const std::pair<const char*, QString> fields[] = {
        {"INAM", tags.title}, {"IART", tags.artist}, {"IPRD", tags.album}, {"IGNR", tags.genre}};
    for (const auto& [id, value] : fields) {
        if (value.isEmpty()) continue;
        QByteArray text = value.toUtf8() + '\0';
        info += QByteArray(id) + le32(quint32(text.size())) + text;
        // A chunk's size excludes its pad byte, but odd chunks are still padded to an even length.
        if (text.size() & 1) info += '\0';
    }
    QByteArray body = "WAVE";
    body += "fmt " + le32(quint32(fmt.size())) + fmt;
    // The LIST chunk is written only when some tag added a field, that is, when it holds more than
    // "INFO".
    if (info.size() > 4) body += "LIST" + le32(quint32(info.size())) + info;
    body += "data" + le32(samples * 2) + QByteArray(qsizetype(samples) * 2, '\0');
    // The RIFF size covers everything after the size field itself.
    return "RIFF" + le32(quint32(body.size())) + body;
}

bool canEncode(const QString& extension)
{
    const Codecs codecs = codecsFor(extension.toLower());
    // Checks that the extension is one codecsFor maps, that libavformat knows a container for the
    // name, and that this build has every encoder needed.
    if (codecs.audio.isEmpty()) return false;
    const QByteArray name = ("fixture." + extension).toUtf8();
    if (!av_guess_format(nullptr, name.constData(), nullptr)) return false;
    if (codecs.video && !avcodec_find_encoder_by_name(codecs.video)) return false;
    return audioEncoder(codecs) != nullptr;
}

bool writeAudio(const QString& path, double seconds, const MediaTags& tags)
{
    // A width of 0 gives a file with audio only.
    const bool written = MediaWriter(path).write(0, 0, seconds, true, tags);
    if (!written) ADD_FAILURE() << "cannot encode the audio fixture " << path.toStdString();
    return written;
}

bool writeVideo(const QString& path, int width, int height, double seconds, bool withAudio,
                const MediaTags& tags)
{
    const bool written = MediaWriter(path).write(width, height, seconds, withAudio, tags);
    if (!written) ADD_FAILURE() << "cannot encode the video fixture " << path.toStdString();
    return written;
}

// PDF

bool writePdf(const QString& path, const PdfSpec& spec)
{
    ensureGuiApplication();
    {
        QPdfWriter writer(path);
        writer.setTitle(spec.title);
        writer.setCreator(QStringLiteral("Ovra tests"));
        writer.setPageSize(QPageSize(QPageSize::A6));
        // At 72 dpi the device size is the A6 page in points, and the rectangle below matches it.
        writer.setResolution(72);
        QPainter painter;
        if (!painter.begin(&writer)) {
            ADD_FAILURE() << "cannot write the PDF fixture " << path.toStdString();
            return false;
        }
        const QRect page(0, 0, writer.width(), writer.height());
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(14);
        for (int i = 0; i < spec.pages; ++i) {
            if (i > 0) writer.newPage();
            // Pages beyond pageTexts fall back to "Page N", counted from 1.
            const QString text = i < spec.pageTexts.size() ? spec.pageTexts[i]
                                                           : QStringLiteral("Page %1").arg(i + 1);
            const int flags = Qt::AlignCenter | Qt::TextWordWrap;
            // Pages with a text layer get real text; the others get only a picture of the text.
            if (spec.textLayer) {
                painter.setFont(font);
                painter.drawText(page.adjusted(16, 16, -16, -16), flags, text);
            } else {
                // Twice the page's resolution, so text recognition has pixels to read.
                QImage picture(page.size() * 2, QImage::Format_RGB32);
                picture.fill(Qt::white);
                QPainter picturePainter(&picture);
                QFont large = font;
                large.setPixelSize(28);
                picturePainter.setFont(large);
                picturePainter.drawText(picture.rect().adjusted(32, 32, -32, -32), flags, text);
                picturePainter.end();
                // The double-size picture is scaled into the page rectangle.
                painter.drawImage(page, picture);
            }
        }
        painter.end();
    }
    if (!spec.author.isEmpty() && !appendInfo(path, spec.title, spec.author)) {
        ADD_FAILURE() << "cannot add the author to " << path.toStdString();
        return false;
    }
    return true;
}

bool writeLockedPdf(const QString& path)
{
    // The standard security handler, revision 2, with owner and user keys that no
    // password (the empty one included) produces.
    const QByteArray key32 = QByteArray(32, '\x5A').toHex();
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
        "<< /Filter /Standard /V 1 /R 2 /O <" + key32 + "> /U <" + key32 + "> /P -44 >>",
    };
    const QByteArray id = QByteArray(16, '\x11').toHex();
    // The trailer names object 4 as the security handler, and the standard handler needs the /ID
    // array.
    const QByteArray pdf =
        handWrittenPdf(objects, "/Encrypt 4 0 R /ID [<" + id + "> <" + id + ">]");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(pdf) != pdf.size()) {
        ADD_FAILURE() << "cannot write the locked PDF fixture " << path.toStdString();
        return false;
    }
    return true;
}

QByteArray pngClaiming(quint32 width, quint32 height)
{
    const auto chunk = [](const QByteArray& type, const QByteArray& data) {
        // A PNG chunk: big-endian data length, type, data, then the CRC of type and data.
        return be32(quint32(data.size())) + type + data + be32(crc32(type + data));
    };
    // The IHDR carries whatever dimensions are claimed, while the IDAT stays a fixed few bytes
    // that hold no such picture.
    const QByteArray header = be32(width) + be32(height) + QByteArray("\x08\x06\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) +
           chunk("IDAT", QByteArray("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9)) + chunk("IEND", {});
}

QByteArray jpegClaiming(quint16 width, quint16 height)
{
    QByteArray jpeg = jpegBytes(16, 16);
    // Returns nothing when the encoded JPEG has no baseline frame header.
    const qsizetype frame = jpeg.indexOf("\xFF\xC0");
    if (frame < 0) return {};
    // After the FF C0 marker come the 2-byte length and the 1-byte precision, so the height sits
    // at +5..+6 and the width at +7..+8, both big-endian.
    jpeg[frame + 5] = char(height >> 8);
    jpeg[frame + 6] = char(height & 0xff);
    jpeg[frame + 7] = char(width >> 8);
    jpeg[frame + 8] = char(width & 0xff);
    return jpeg;
}

QByteArray multiScanJpegClaiming(quint16 width, quint16 height, bool isProgressive)
{
    const auto segment = [](char marker, const QByteArray& body) {
        // Each marker segment's length counts its two length bytes plus the body.
        return QByteArray("\xFF", 1) + marker + u16(quint16(body.size() + 2), true) + body;
    };
    // Quantisation table 0 with all 64 values set to 1.
    const QByteArray quantisation = QByteArray(1, 0) + QByteArray(64, 1);
    // Three components: luma sampled 2×2, the two chroma 1×1, all on table 0.
    const QByteArray frame = QByteArray(1, 8) + u16(height, true) + u16(width, true) +
                             QByteArray("\x03\x01\x22\x00\x02\x11\x00\x03\x11\x00", 10);
    // A DC and an AC table of one code each, of length 1: no difference, and
    // the end of a block.
    const QByteArray oneCode = QByteArray(1, 1) + QByteArray(15, 0) + QByteArray(1, 0);
    const QByteArray tables = QByteArray(1, 0x00) + oneCode + QByteArray(1, 0x10) + oneCode;
    const QByteArray scan = isProgressive
                                ? QByteArray("\x03\x01\x00\x02\x00\x03\x00\x00\x00\x00", 10)
                                : QByteArray("\x01\x01\x00\x00\x3F\x00", 6);
    // Quantisation, frame header, Huffman tables and scan header, then 16 bytes of zero entropy
    // data and the end-of-image marker. The frame marker is C2 for a progressive file and C0 for a
    // baseline one.
    return QByteArray("\xFF\xD8", 2) + segment(char(0xDB), quantisation) +
           segment(char(isProgressive ? 0xC2 : 0xC0), frame) + segment(char(0xC4), tables) +
           segment(char(0xDA), scan) + QByteArray(16, 0) + QByteArray("\xFF\xD9", 2);
}

QByteArray icnsClaiming(quint32 entryBytes)
{
    const QByteArray icon = pngBytes(1, 1);
    // An icns entry's length counts its 8-byte header plus the PNG it wraps.
    const QByteArray entry = "ic10" + be32(quint32(8 + icon.size())) + icon;
    // A table of contents of one record, 16 bytes with its own header. An entryBytes of 0 records
    // the entry's true size; any other value is the claim written instead.
    const QByteArray contents =
        "TOC " + be32(16) + "ic10" + be32(entryBytes ? entryBytes : quint32(entry.size()));
    // The file length counts the 8-byte header, the table of contents and the entry.
    return "icns" + be32(quint32(8 + contents.size() + entry.size())) + contents + entry;
}

QByteArray exifOrientationSix()
{
    const char tiff[] = {'M',  'M',  0, 42, 0, 0, 0, 8,             // header, IFD0 at 8
                         0,    1,                                   // one entry
                         0x01, 0x12, 0, 3,  0, 0, 0, 1, 0, 6, 0, 0, // Orientation = 6
                         0,    0,    0, 0};                         // no next IFD
    const QByteArray payload = QByteArray("Exif\0\0", 6) + QByteArray(tiff, sizeof tiff);
    const int length = int(payload.size()) + 2;
    // Only the APP1 segment itself is returned, with no image around it, and its length is split
    // into high and low bytes.
    return QByteArray("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xff) + payload;
}

} // namespace ovra::test
