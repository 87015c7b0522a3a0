#include "export/odt_writer.h"

#include "formatter/markup_spans.h"
#include "formatter/output_buffer.h"

#include "platform/exceptions.h"
#include "platform/threads.h"

#include <minizip/zip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

namespace szf::exporting {

namespace {

constexpr std::size_t kProgressEvery = 4096;  // lines
// content.xml is made in blocks of about this size, a batch of them compressed side by side.
constexpr std::size_t kBlock = 1 << 20;
constexpr std::size_t kMostBlocksInBatch = 16;
constexpr std::size_t kFlushAt = 1 << 20;

// ---- The package as minizip writes it, on its way to a sink that cannot go back.
//
// minizip writes an entry's local header before its bytes and comes back to it for the CRC
// and the sizes. The small parts are held until their entry is closed and patched in memory.
// content.xml goes on as it comes, its entry flagged (bit 3) for a data descriptor: the CRC and
// sizes minizip comes back with are put after its bytes instead, where the flag says they are.
class ZipStream {
public:
    explicit ZipStream(const ByteSink& sink) : sink_(sink) {}

    zlib_filefunc64_def functions()
    {
        zlib_filefunc64_def f {};
        f.zopen64_file = [](voidpf opaque, const void*, int) -> voidpf { return opaque; };
        f.zread_file = [](voidpf, voidpf, void*, uLong) -> uLong { return 0; };
        f.zwrite_file = [](voidpf, voidpf s, const void* buf, uLong size) -> uLong {
            return static_cast<ZipStream*>(s)->write(static_cast<const char*>(buf), size) ? size : 0;
        };
        f.ztell64_file = [](voidpf, voidpf s) -> ZPOS64_T { return static_cast<ZipStream*>(s)->position_; };
        f.zseek64_file = [](voidpf, voidpf s, ZPOS64_T offset, int origin) -> long {
            return static_cast<ZipStream*>(s)->seek(offset, origin) ? 0 : -1;
        };
        f.zclose_file = [](voidpf, voidpf) -> int { return 0; };
        f.zerror_file = [](voidpf, voidpf s) -> int { return static_cast<ZipStream*>(s)->failed_ ? 1 : 0; };
        f.opaque = this;
        return f;
    }

    // The next entry opened goes on as it comes.
    void streamNext() { streamedHeader_ = end(); streaming_ = true; }

    // Hands on what minizip will not come back to: while an entry streams, what is held once it
    // is a megabyte; with `all`, between entries, everything.
    void flush(bool all)
    {
        if (!all && !streaming_)
            return;
        if (!all && held_.size() < kFlushAt)
            return;
        if (!held_.empty())
            sink_(std::string_view(held_.data(), held_.size()));
        handedOn_ += held_.size();
        held_.clear();
    }

    void entryClosed() { streaming_ = false; }

private:
    std::uint64_t end() const { return handedOn_ + held_.size(); }

    bool write(const char* bytes, std::size_t size)
    {
        try {
            if (position_ == end() && !descriptorDue_) {
                held_.insert(held_.end(), bytes, bytes + size);
                position_ += size;
                return true;
            }
            // Coming back to the streamed entry's CRC and sizes (14 bytes into its header).
            const std::uint64_t field = streamedHeader_ + 14;
            if (streaming_ && position_ >= field && position_ + size <= field + 12) {
                std::memcpy(descriptor_.data() + 4 + (position_ - field), bytes, size);
                descriptorDue_ = true;
                position_ += size;
                return true;
            }
            if (position_ >= handedOn_ && position_ + size <= end() && !streaming_) {
                std::memcpy(held_.data() + (position_ - handedOn_), bytes, size);
                position_ += size;
                return true;
            }
        } catch (const std::bad_alloc&) {
        }
        failed_ = true;
        return false;
    }

    bool seek(std::uint64_t offset, int origin)
    {
        if (origin == ZLIB_FILEFUNC_SEEK_END)
            offset += end();
        else if (origin == ZLIB_FILEFUNC_SEEK_CUR)
            offset += position_;
        if (offset > end())
            return false;
        if (offset == end() && descriptorDue_) {
            // Back at the end after the CRC and sizes: they go here, behind the entry's bytes.
            descriptor_[0] = 'P';
            descriptor_[1] = 'K';
            descriptor_[2] = 7;
            descriptor_[3] = 8;
            try {
                held_.insert(held_.end(), descriptor_.begin(), descriptor_.end());
            } catch (const std::bad_alloc&) {
                failed_ = true;
                return false;
            }
            descriptorDue_ = false;
            offset = end();
        }
        position_ = offset;
        return true;
    }

    const ByteSink& sink_;
    std::vector<char> held_;
    std::uint64_t handedOn_ = 0;
    std::uint64_t position_ = 0;
    std::uint64_t streamedHeader_ = 0;
    std::array<char, 16> descriptor_ {};
    bool streaming_ = false;
    bool descriptorDue_ = false;
    bool failed_ = false;
};

// A zip failure here is none of the file's: minizip only hands on what the stream refused.
void check(int result)
{
    if (result != ZIP_OK)
        throw std::runtime_error("the document's package could not be written");
}

zip_fileinfo entryInfo()
{
    zip_fileinfo info {};
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    if (::localtime_r(&now, &local)) {
        info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
        info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
        info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
        info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
        info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
        info.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
    }
    return info;
}

void writeWholeEntry(zipFile zip, ZipStream& stream, const char* name, std::string_view bytes, bool stored)
{
    const zip_fileinfo info = entryInfo();
    check(zipOpenNewFileInZip4_64(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, stored ? 0 : Z_DEFLATED,
                                  stored ? 0 : Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                  Z_DEFAULT_STRATEGY, nullptr, 0, 0, 0, 0));
    check(zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())));
    check(zipCloseFileInZip(zip));
    stream.entryClosed();
    stream.flush(true);
}

// ---- content.xml compressed in independent pieces side by side. Each piece but the last ends
// with a sync flush (byte-aligned, no final block), so that one after another they are one
// deflate stream.
struct Piece {
    OutputBuffer xml;
    // Left uninitialised: only the pages deflate writes are ever touched.
    std::unique_ptr<char[]> deflated;
    std::size_t room = 0;
    std::size_t deflatedSize = 0;
    uLong crc = 0;
};

void deflatePiece(Piece& piece, bool last)
{
    z_stream z {};
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::bad_alloc();
    const std::string_view xml = piece.xml.view();
    piece.crc = crc32(0, reinterpret_cast<const Bytef*>(xml.data()), static_cast<uInt>(xml.size()));
    const std::size_t bound = deflateBound(&z, xml.size()) + 16;
    if (piece.room < bound) {
        piece.deflated.reset();
        piece.deflated.reset(new char[bound]);
        piece.room = bound;
    }
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(xml.data()));
    z.avail_in = static_cast<uInt>(xml.size());
    z.next_out = reinterpret_cast<Bytef*>(piece.deflated.get());
    z.avail_out = static_cast<uInt>(bound);
    const int result = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    piece.deflatedSize = bound - z.avail_out;
    deflateEnd(&z);
    if (result != (last ? Z_STREAM_END : Z_OK) || z.avail_in != 0)
        throw std::runtime_error("the document's text could not be compressed");
}

class StreamedContent {
public:
    StreamedContent(zipFile zip, ZipStream& stream) : zip_(zip), stream_(stream)
    {
        batch_ = std::clamp<std::size_t>(usableCores(), 1, kMostBlocksInBatch);
        for (std::size_t k = 0; k <= batch_; ++k)
            pieces_.push_back(std::make_unique<Piece>());
    }

    OutputBuffer& text() { return pieces_[filled_]->xml; }

    // A full block starts the next, a full batch is compressed.
    void spill()
    {
        if (pieces_[filled_]->xml.size() < kBlock)
            return;
        if (++filled_ == batch_ + 1) {
            // The newest block waits: the stream's last piece must be the one that finishes it.
            compress(batch_, false);
            std::swap(pieces_[0], pieces_[batch_]);
            filled_ = 0;
        }
    }

    void finish()
    {
        compress(filled_ + 1, true);
        check(zipCloseFileInZipRaw64(zip_, size_, crc_));
        stream_.entryClosed();
        stream_.flush(true);
    }

private:
    void compress(std::size_t n, bool finishing)
    {
        sideBySide(n, [&](std::size_t k) { deflatePiece(*pieces_[k], finishing && k + 1 == n); });
        for (std::size_t k = 0; k < n; ++k) {
            Piece& p = *pieces_[k];
            crc_ = crc32_combine(crc_, p.crc, static_cast<z_off_t>(p.xml.size()));
            size_ += p.xml.size();
            for (std::size_t at = 0; at < p.deflatedSize;) {
                const auto part = static_cast<unsigned>(std::min<std::size_t>(p.deflatedSize - at, 1u << 30));
                check(zipWriteInFileInZip(zip_, p.deflated.get() + at, part));
                at += part;
            }
            p.xml.clear();
            p.deflatedSize = 0;
            stream_.flush(false);
        }
    }

    zipFile zip_;
    ZipStream& stream_;
    std::vector<std::unique_ptr<Piece>> pieces_;
    std::size_t batch_ = 1;
    std::size_t filled_ = 0;
    uLong crc_ = crc32(0, nullptr, 0);
    ZPOS64_T size_ = 0;
};

// ---- The XML.

constexpr std::string_view kNamespaces =
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
    " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\""
    " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
    " xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\""
    " office:version=\"1.2\"";

// The box's font where the office suite has it; else, told its pitch and kind, the suite puts
// a monospace font of its own in its place (LibreOffice without it: Noto Sans Mono or DejaVu
// Sans Mono), so the columns still line up.
constexpr std::string_view kFontFaces =
    "<office:font-face-decls>"
    "<style:font-face style:name=\"Lucida Console\" svg:font-family=\"&apos;Lucida Console&apos;\""
    " style:font-family-generic=\"modern\" style:font-pitch=\"fixed\"/>"
    "</office:font-face-decls>";

constexpr std::string_view kManifest =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\""
    " manifest:version=\"1.2\">"
    "<manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.2\""
    " manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>"
    "<manifest:file-entry manifest:full-path=\"styles.xml\" manifest:media-type=\"text/xml\"/>"
    "<manifest:file-entry manifest:full-path=\"meta.xml\" manifest:media-type=\"text/xml\"/>"
    "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
    "</manifest:manifest>\n";

std::string stylesXml()
{
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-styles";
    s += kNamespaces;
    s += ">";
    s += kFontFaces;
    // 10 pt as the page's; the document's lines are the input's, so no space between them.
    s += "<office:styles>"
         "<style:default-style style:family=\"paragraph\">"
         "<style:text-properties style:font-name=\"Lucida Console\" fo:font-size=\"10pt\""
         " style:font-name-asian=\"Lucida Console\" style:font-size-asian=\"10pt\""
         " style:font-name-complex=\"Lucida Console\" style:font-size-complex=\"10pt\"/>"
         "</style:default-style>"
         "<style:style style:name=\"Standard\" style:family=\"paragraph\" style:class=\"text\"/>"
         "<style:style style:name=\"Szoveg\" style:display-name=\"Szöveg\" style:family=\"paragraph\""
         " style:parent-style-name=\"Standard\" style:class=\"text\">"
         "<style:paragraph-properties fo:margin-top=\"0cm\" fo:margin-bottom=\"0cm\"/>"
         "</style:style>"
         "</office:styles>"
         "</office:document-styles>\n";
    return s;
}

std::string metaXml(std::string_view title)
{
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-meta";
    s += kNamespaces;
    s += "><office:meta><meta:generator>Szövegformázó</meta:generator><dc:title>";
    appendPageText(title, detectEncoding(title) == Encoding::Utf8 ? Encoding::Utf8 : Encoding::Windows1250, s);
    s += "</dc:title></office:meta></office:document-meta>\n";
    return s;
}

// A spaced letter is followed by one cell's room, as in the box: 0.6 of the 10 pt font. The
// plain view has no emphasis, so no styles for it.
std::string contentHead(bool plain)
{
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content";
    s += kNamespaces;
    s += ">";
    s += kFontFaces;
    if (plain) {
        s += "<office:body><office:text>\n";
        return s;
    }
    s += "<office:automatic-styles>"
         "<style:style style:name=\"A\" style:family=\"text\"><style:text-properties"
         " style:text-underline-style=\"solid\" style:text-underline-width=\"auto\""
         " style:text-underline-color=\"font-color\"/></style:style>"
         "<style:style style:name=\"R\" style:family=\"text\"><style:text-properties"
         " fo:letter-spacing=\"6pt\"/></style:style>"
         "<style:style style:name=\"AR\" style:family=\"text\"><style:text-properties"
         " style:text-underline-style=\"solid\" style:text-underline-width=\"auto\""
         " style:text-underline-color=\"font-color\" fo:letter-spacing=\"6pt\"/></style:style>"
         "</office:automatic-styles><office:body><office:text>\n";
    return s;
}

constexpr std::string_view kContentTail = "</office:text></office:body></office:document-content>\n";

std::string_view spanOpening(const MarkupRun& run)
{
    if (run.underlined && run.spaced)
        return "<text:span text:style-name=\"AR\">";
    if (run.underlined)
        return "<text:span text:style-name=\"A\">";
    if (run.spaced)
        return "<text:span text:style-name=\"R\">";
    return {};
}

constexpr std::string_view kSpanClosing = "</text:span>";
constexpr std::string_view kParagraphOpening = "<text:p text:style-name=\"Szoveg\">";
constexpr std::string_view kParagraphClosing = "</text:p>\n";

// The most a byte of a run can become (a lone blank, a tab), and what a run adds besides.
constexpr std::size_t kMostPerByte = 11;
constexpr std::size_t kRunRoom = 64;

// What each byte becomes, as on the web page: UTF-8, entities, visible control symbols.
struct Form {
    char bytes[7];
    unsigned char length;
};

constexpr Form utf8Form(unsigned c)
{
    if (c < 0x80)
        return {{static_cast<char>(c)}, 1};
    if (c < 0x800)
        return {{static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))}, 2};
    return {{static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
             static_cast<char>(0x80 | (c & 0x3F))},
            3};
}

using FormTable = std::array<Form, 256>;

FormTable makeForms(bool utf8)
{
    FormTable t {};
    for (unsigned b = 0; b < 256; ++b) {
        if (b >= 0x80) {
            t[b] = utf8 ? Form {{static_cast<char>(b)}, 1} : utf8Form(windows1250Character(static_cast<unsigned char>(b)));
        } else {
            // The web page's symbols, entities and all, so both exports show the same characters.
            std::string page;
            const char c = static_cast<char>(b);
            appendPageText(std::string_view(&c, 1), Encoding::Windows1250, page);
            t[b].length = static_cast<unsigned char>(page.size());
            std::memcpy(t[b].bytes, page.data(), page.size());
        }
    }
    return t;
}

const FormTable& forms(Encoding encoding)
{
    static const FormTable tables[2] = {makeForms(false), makeForms(true)};
    return tables[encoding == Encoding::Utf8];
}

bool isBlank(unsigned char c) { return c == ' ' || c == '\t'; }

// Writes the paragraph text of run[from, to) at w, which has room for kMostPerByte bytes a byte
// and kRunRoom more; returns where it ended in the run, which a run of blanks may take past
// `to`. A blank is written as itself only between two other characters of the run: an office
// suite folds a blank at either end of a text and one beside another.
struct Put {
    char* w;
    std::size_t at;
};

Put putParagraphText(char* w, std::string_view run, std::size_t from, std::size_t to, Encoding encoding)
{
    const FormTable& table = forms(encoding);
    const bool utf8 = encoding == Encoding::Utf8;
    const auto* const begin = reinterpret_cast<const unsigned char*>(run.data());
    const auto* const end = begin + run.size();
    const auto* p = begin + from;
    const auto* const stop = begin + to;
    while (p < stop) {
        const unsigned char c = *p;
        if (c == ' ') {
            const auto* q = p + 1;
            while (q < end && *q == ' ')
                ++q;
            const std::size_t n = static_cast<std::size_t>(q - p);
            if (n == 1 && p != begin && q != end && !isBlank(p[-1]) && !isBlank(*q)) {
                *w++ = ' ';
            } else if (n == 1) {
                std::memcpy(w, "<text:s/>", 9);
                w += 9;
            } else {
                std::memcpy(w, "<text:s text:c=\"", 16);
                w += 16;
                char digits[24];
                int k = 0;
                for (std::size_t m = n; m != 0; m /= 10)
                    digits[k++] = static_cast<char>('0' + m % 10);
                while (k > 0)
                    *w++ = digits[--k];
                std::memcpy(w, "\"/>", 3);
                w += 3;
            }
            p = q;
            continue;
        }
        if (c == '\t') {
            std::memcpy(w, "<text:tab/>", 11);
            w += 11;
            ++p;
            continue;
        }
        // U+FFFE and U+FFFF are UTF-8 a page may hold but XML not.
        if (utf8 && c == 0xEF && end - p >= 3 && p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF)) {
            std::memcpy(w, "\xEF\xBF\xBD", 3);
            w += 3;
            p += 3;
            continue;
        }
        std::memcpy(w, &table[c], 8);
        w += table[c].length;
        ++p;
    }
    return {w, static_cast<std::size_t>(p - begin)};
}

}  // namespace

void appendParagraphText(std::string_view text, Encoding encoding, std::string& out)
{
    const std::size_t start = out.size();
    out.resize(start + kMostPerByte * text.size() + kRunRoom);
    const Put put = putParagraphText(out.data() + start, text, 0, text.size(), encoding);
    out.resize(static_cast<std::size_t>(put.w - out.data()));
}

bool writeOdtPackage(std::string_view input, bool plain, std::string_view title, const ByteSink& out,
                     const LineProgress& progress, const InputRelease& release)
{
    const std::size_t total = progress ? countMarkupLines(input, plain) : 0;
    if (progress && !progress(0, total))
        return false;

    ZipStream stream(out);
    zlib_filefunc64_def functions = stream.functions();
    zipFile zip = zipOpen2_64("", APPEND_STATUS_CREATE, nullptr, &functions);
    if (!zip)
        throw std::bad_alloc();
    // minizip frees what it holds only when closed.
    struct Closer {
        zipFile& zip;
        ~Closer()
        {
            if (zip)
                zipClose(zip, nullptr);
        }
    } closer {zip};

    // An office suite knows the package by its first entry, stored as it is.
    writeWholeEntry(zip, stream, "mimetype", "application/vnd.oasis.opendocument.text", true);
    writeWholeEntry(zip, stream, "META-INF/manifest.xml", kManifest, false);
    writeWholeEntry(zip, stream, "styles.xml", stylesXml(), false);
    writeWholeEntry(zip, stream, "meta.xml", metaXml(title), false);

    stream.streamNext();
    const zip_fileinfo info = entryInfo();
    check(zipOpenNewFileInZip4_64(zip, "content.xml", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_BEST_SPEED, 1, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0,
                                  8, 0));
    StreamedContent content(zip, stream);
    content.text().append(contentHead(plain));

    const InputToWalk read = inputToWalk(input, plain, release);
    const Encoding encoding = read.encoding;
    std::size_t done = 0;
    bool lineOpen = false;
    bool spanOpen = false;  // a run's span, which a run continued in the next piece keeps open
    // A long run goes in slices, so that no block grows far past its size, even in one line.
    constexpr std::size_t kSlice = 1 << 14;
    const auto piece = [&](std::span<const MarkupRun> runs, bool lineEnds) {
        if (!lineOpen)
            content.text().append(kParagraphOpening);
        lineOpen = true;
        for (const MarkupRun& run : runs) {
            if (run.text.empty())
                continue;
            if (!run.continued) {
                if (spanOpen)
                    content.text().append(kSpanClosing);
                const std::string_view open = spanOpening(run);
                content.text().append(open);
                spanOpen = !open.empty();
            }
            for (std::size_t at = 0; at < run.text.size();) {
                OutputBuffer& xml = content.text();
                const std::size_t to = std::min(run.text.size(), at + kSlice);
                const Put put =
                    putParagraphText(xml.room(kMostPerByte * (to - at) + kRunRoom), run.text, at, to, encoding);
                xml.setEnd(put.w);
                at = put.at;
                content.spill();
            }
        }
        if (!lineEnds)
            return true;
        if (spanOpen)
            content.text().append(kSpanClosing);
        spanOpen = false;
        lineOpen = false;
        content.text().append(kParagraphClosing);
        content.spill();
        ++done;
        return !progress || done % kProgressEvery != 0 || progress(done, total);
    };
    const MarkupWalk walked = plain ? walkPlainPieces(read.bytes, encoding, piece, release)
                                    : walkMarkupPieces(read.bytes, encoding, piece, release);
    if (walked.stopped)
        return false;
    content.text().append(kContentTail);
    content.finish();

    const int closed = zipClose(zip, nullptr);
    zip = nullptr;
    check(closed);
    stream.flush(true);
    return !progress || progress(total, total);
}

}  // namespace szf::exporting
