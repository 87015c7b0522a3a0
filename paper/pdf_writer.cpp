#include "pdf_writer.h"

#include "paper/display_text.h"
#include "paper/font_subset.h"

#include <QBuffer>
#include <QDateTime>
#include <QFontMetricsF>
#include <QPdfWriter>
#include <QRawFont>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <sched.h>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

namespace szf::print {

namespace {

// Fixed objects first; then every page's content stream and page object, in page order.
enum : std::size_t {
    kCatalog = 1,
    kPageTree,
    kResources,
    kFont,
    kCidFont,
    kDescriptor,
    kFontFile,
    kToUnicode,
    kCidToGid,
    kInfo,
    kEncoding,
    kHeaderFont,
    kHeaderEncoding,
    kHeaderToUnicode,
    kFirstPageObject,
};
constexpr const char* kIdentityInfo = "/CIDSystemInfo<</Registry(Adobe)/Ordering(Identity)/Supplement 0>>";
std::size_t contentObject(std::size_t page) { return kFirstPageObject + 2 * page; }
std::size_t pageObject(std::size_t page) { return kFirstPageObject + 2 * page + 1; }

// A batch is some pages of work for one thread: enough that handing it over costs little
// beside it (pages of short lines are many to the kilobyte), few enough that the window of
// batches in flight stays small.
constexpr std::size_t kBatchBytes = 48 << 10;
constexpr std::size_t kBatchMostPages = 256;
constexpr std::size_t kBatchesPerThread = 3;
constexpr std::size_t kOutBuffer = 1 << 20;
// Page content is one string per line and compresses well; the fastest level keeps the
// threads ahead of the disk and costs a little size.
constexpr int kDeflateLevel = 1;
// A page's content is a few kilobytes: a window and a match table of that order find what a
// larger one would, and resetting them per page is then cheap.
constexpr int kWindowBits = 13;
constexpr int kMemoryLevel = 6;

// The codes a page's strings are made of, as the fonts' encodings read them.
// - Bytes: a Windows-1250 text's own bytes, a byte a code, so a line goes out as it is.
// - Mixed (UTF-8 text, and the header): an ASCII character is its own byte; another character
//   below kDirect is two bytes, 0x8000 plus the character; rarer ones are numbered from
//   kRareFirst as they are met. Every code stays below 0x10000, which readers map in a table.
constexpr char32_t kDirect = 0x7000;
constexpr std::uint32_t kRareFirst = 0xF000;
constexpr std::uint32_t kNoCode = 0xFFFF;

// One bit per code.
struct UsedCodes {
    std::array<std::uint64_t, 1024> bits {};
    void mark(std::uint32_t code) { bits[code >> 6] |= std::uint64_t {1} << (code & 63); }
    void add(const UsedCodes& other)
    {
        for (std::size_t k = 0; k < bits.size(); ++k)
            bits[k] |= other.bits[k];
    }
    std::vector<std::uint32_t> list() const
    {
        std::vector<std::uint32_t> out;
        for (std::size_t k = 0; k < bits.size(); ++k)
            for (std::uint64_t b = bits[k]; b; b &= b - 1)
                out.push_back(static_cast<std::uint32_t>(k * 64 + static_cast<std::size_t>(__builtin_ctzll(b))));
        return out;
    }
};

// In a literal string, the bytes a reader would take for the string's end, an escape or a line
// end (which it would read as a lone LF) are escaped.
constexpr std::array<char, 256> kEscapes = [] {
    std::array<char, 256> e {};
    e['('] = '(';
    e[')'] = ')';
    e['\\'] = '\\';
    e['\r'] = 'r';
    e['\n'] = 'n';
    return e;
}();

inline void putCodeByte(std::string& s, unsigned char b)
{
    if (const char e = kEscapes[b]) {
        s += '\\';
        s += e;
    } else {
        s += static_cast<char>(b);
    }
}

class MixedCodes {
public:
    // Safe from several threads.
    std::uint32_t codeOf(char32_t c)
    {
        if (c < kDirect)
            return c < 0x80 ? c : 0x8000 + c;
        const std::lock_guard lock(mutex_);
        if (const auto it = rare_.find(c); it != rare_.end())
            return it->second;
        std::uint32_t code = kNoCode;
        if (kRareFirst + rareChars_.size() < kNoCode) {
            code = kRareFirst + static_cast<std::uint32_t>(rareChars_.size());
            rareChars_.push_back(c);
        }
        rare_.emplace(c, code);
        return code;
    }

    void put(std::string& s, char32_t c, UsedCodes& used)
    {
        const std::uint32_t code = codeOf(c);
        used.mark(code);
        if (code < 0x80) {
            putCodeByte(s, static_cast<unsigned char>(code));
        } else {
            s += static_cast<char>(code >> 8);
            putCodeByte(s, static_cast<unsigned char>(code & 0xFF));
        }
    }

    // Once the threads are done.
    char32_t charOf(std::uint32_t code) const
    {
        if (code < 0x80)
            return code == 0 ? kNulPlaceholder : code;
        if (code < kRareFirst)
            return code - 0x8000;
        return code - kRareFirst < rareChars_.size() ? rareChars_[code - kRareFirst] : U'\uFFFD';
    }

private:
    std::mutex mutex_;
    std::unordered_map<char32_t, std::uint32_t> rare_;
    std::vector<char32_t> rareChars_;
};

// The font's character identifiers: a glyph's own number for the first character that claims
// it, and numbers past the font's glyphs for characters that share a glyph with another or that
// the font lacks (those draw its .notdef), so each reads back as itself. Control characters
// draw the .notdef, as Qt draws them.
class Cids {
public:
    explicit Cids(const FontProgram& font) : font_(font)
    {
        const unsigned glyphs = std::min(font.glyphCount(), 0xFFFFu);
        gidOfCid_.resize(glyphs);
        for (unsigned g = 0; g < glyphs; ++g)
            gidOfCid_[g] = static_cast<std::uint16_t>(g);
        claimed_.assign(glyphs, false);
    }

    std::uint16_t of(char32_t c)
    {
        if (c < 0x20 || c == 0x7F || (c >= 0xD800 && c < 0xE000))
            return 0;
        if (const auto it = cids_.find(c); it != cids_.end())
            return it->second;
        const std::uint32_t g = font_.glyphOf(c);
        std::uint16_t cid = 0;
        if (g != 0 && g < claimed_.size() && !claimed_[g]) {
            claimed_[g] = true;
            cid = static_cast<std::uint16_t>(g);
        } else if (gidOfCid_.size() < 0xFFFF) {
            cid = static_cast<std::uint16_t>(gidOfCid_.size());
            gidOfCid_.push_back(static_cast<std::uint16_t>(g < claimed_.size() ? g : 0));
        }
        cids_.emplace(c, cid);
        return cid;
    }

    const std::vector<std::uint16_t>& gidOfCid() const { return gidOfCid_; }
    bool identity() const { return gidOfCid_.size() == claimed_.size(); }

private:
    const FontProgram& font_;
    std::vector<std::uint16_t> gidOfCid_;
    std::vector<bool> claimed_;
    std::unordered_map<char32_t, std::uint16_t> cids_;
};

void putNumber(std::string& s, double v)
{
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
    std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
    // Trailing zeros say nothing.
    while (text.ends_with('0'))
        text.remove_suffix(1);
    if (text.ends_with('.'))
        text.remove_suffix(1);
    if (text == "-0")
        text = "0";
    s += text;
}

void putInteger(std::string& s, std::uint64_t v)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    s.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

// UTF-16 big-endian with its mark, as hex: how a PDF spells a text string of any characters.
std::string textString(const QString& text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string s = "<FEFF";
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        for (int shift = 12; shift >= 0; shift -= 4)
            s += kHex[(u >> shift) & 0xF];
    }
    s += '>';
    return s;
}

// What every page shares.
struct PageStyle {
    bool utf8 = false;
    MixedCodes* mixed = nullptr;
    std::string header;   // from BT to the body's first line, the body's font chosen
    std::string footerY;  // " y Tm\n"
};

struct Line {
    const char* bytes;
    std::uint32_t size;
    std::uint32_t onPage;
};

struct PageWork {
    std::vector<Line> lines;
    double footerX = 0;
    std::string footer;  // "n / m": digits, a blank and a slash, the same codes in either encoding
    std::size_t index = 0;
};

struct Batch {
    std::vector<PageWork> pages;
    std::size_t bytes = 0;  // of the lines, roughly what the content will be
    std::vector<std::string> streams;
    UsedCodes used;
    std::exception_ptr failure;
    bool done = false;  // under the pool's lock
};

void putLineCodes(std::string& s, std::string_view bytes, const PageStyle& style, UsedCodes& used)
{
    if (!style.utf8) {
        for (const char ch : bytes) {
            const auto b = static_cast<unsigned char>(ch);
            used.mark(b);
            putCodeByte(s, b);
        }
        return;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        char32_t c = *p;
        if (c < 0x80) {
            used.mark(c);
            putCodeByte(s, static_cast<unsigned char>(c));
            ++p;
            continue;
        }
        const int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
        bool ok = more > 0 && end - p > more;
        if (ok) {
            c &= 0x3Fu >> more;
            for (int k = 1; k <= more && ok; ++k) {
                ok = (p[k] & 0xC0) == 0x80;
                c = (c << 6) | (p[k] & 0x3Fu);
            }
        }
        if (ok) {
            p += more + 1;
        } else {
            c = 0xFFFD;
            ++p;
        }
        style.mixed->put(s, c, used);
    }
}

class Deflater {
public:
    Deflater()
    {
        if (deflateInit2(&z_, kDeflateLevel, Z_DEFLATED, kWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("zlib");
    }
    ~Deflater() { deflateEnd(&z_); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    void compress(std::string_view in, std::string& out)
    {
        deflateReset(&z_);
        out.resize(deflateBound(&z_, static_cast<uLong>(in.size())));
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z_.avail_in = static_cast<uInt>(in.size());
        z_.next_out = reinterpret_cast<Bytef*>(out.data());
        z_.avail_out = static_cast<uInt>(out.size());
        if (deflate(&z_, Z_FINISH) != Z_STREAM_END)
            throw std::runtime_error("zlib");
        out.resize(out.size() - z_.avail_out);
    }

private:
    z_stream z_ {};
};

std::string deflated(std::string_view in)
{
    Deflater d;
    std::string out;
    d.compress(in, out);
    return out;
}

void buildBatch(Batch& batch, const PageStyle& style)
{
    thread_local Deflater deflater;
    std::string content;
    batch.streams.resize(batch.pages.size());
    for (std::size_t i = 0; i < batch.pages.size(); ++i) {
        const PageWork& page = batch.pages[i];
        content.clear();
        content += style.header;
        std::size_t next = 0;
        for (const Line& line : page.lines) {
            for (; next < line.onPage; ++next)
                content += "T*\n";
            ++next;
            std::string_view bytes(line.bytes, line.size);
            // Blanks at the end leave no ink, and an underline row has many.
            while (!bytes.empty() && bytes.back() == ' ')
                bytes.remove_suffix(1);
            if (bytes.empty()) {
                content += "T*\n";
                continue;
            }
            content += '(';
            putLineCodes(content, bytes, style, batch.used);
            content += ")'\n";
        }
        content += "1 0 0 1 ";
        putNumber(content, page.footerX);
        content += style.footerY;
        content += '(';
        for (const char c : page.footer) {
            batch.used.mark(static_cast<unsigned char>(c));
            content += c;
        }
        content += ")Tj\nET\n";
        deflater.compress(content, batch.streams[i]);
    }
}

// Threads that build batches in the order they are given.
class Pool {
public:
    Pool(std::size_t threads, const PageStyle& style) : style_(style)
    {
        for (std::size_t i = 0; i < threads; ++i)
            threads_.emplace_back([this] { run(); });
    }
    ~Pool()
    {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        work_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }

    void submit(Batch* batch)
    {
        {
            const std::lock_guard lock(mutex_);
            queue_.push_back(batch);
        }
        work_.notify_one();
    }

    void wait(Batch* batch)
    {
        std::unique_lock lock(mutex_);
        finished_.wait(lock, [&] { return batch->done; });
    }

private:
    void run()
    {
        for (;;) {
            Batch* batch = nullptr;
            {
                std::unique_lock lock(mutex_);
                work_.wait(lock, [&] { return stop_ || !queue_.empty(); });
                if (stop_)
                    return;
                batch = queue_.front();
                queue_.pop_front();
            }
            try {
                buildBatch(*batch, style_);
            } catch (...) {
                batch->failure = std::current_exception();
            }
            {
                const std::lock_guard lock(mutex_);
                batch->done = true;
            }
            finished_.notify_all();
        }
    }

    const PageStyle& style_;
    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable finished_;
    std::deque<Batch*> queue_;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

// The file as it goes out: buffered, with every object's offset for the cross-reference table.
class Output {
public:
    explicit Output(AtomicFileWriter& out) : out_(out) { buffer_.reserve(kOutBuffer + 4096); }

    void beginObject(std::size_t number)
    {
        if (offsets_.size() <= number)
            offsets_.resize(number + 1, 0);
        offsets_[number] = position();
        putInteger(buffer_, number);
        buffer_ += " 0 obj\n";
    }
    void endObject() { put("\nendobj\n"); }
    void object(std::size_t number, std::string_view body)
    {
        beginObject(number);
        put(body);
        endObject();
    }
    // A stream already compressed; `extra` goes into its dictionary.
    void stream(std::size_t number, std::string_view data, std::string_view extra = {})
    {
        beginObject(number);
        buffer_ += "<</Length ";
        putInteger(buffer_, data.size());
        buffer_ += "/Filter/FlateDecode";
        buffer_ += extra;
        buffer_ += ">>stream\n";
        put(data);
        put("\nendstream");
        endObject();
    }
    void put(std::string_view bytes)
    {
        if (buffer_.size() + bytes.size() > kOutBuffer) {
            flush();
            if (bytes.size() > kOutBuffer) {
                out_.write(bytes);
                written_ += bytes.size();
                return;
            }
        }
        buffer_ += bytes;
    }
    std::string& buffer() { return buffer_; }
    std::uint64_t position() const { return written_ + buffer_.size(); }
    const std::vector<std::uint64_t>& offsets() const { return offsets_; }
    void flush()
    {
        out_.write(buffer_);
        written_ += buffer_.size();
        buffer_.clear();
    }

private:
    AtomicFileWriter& out_;
    std::string buffer_;
    std::uint64_t written_ = 0;
    std::vector<std::uint64_t> offsets_;
};

std::string subsetTag(const std::vector<std::uint32_t>& glyphs)
{
    std::uint64_t h = 1469598103934665603ull;
    for (const std::uint32_t g : glyphs)
        h = (h ^ g) * 1099511628211ull;
    std::string tag;
    for (int i = 0; i < 6; ++i, h /= 26)
        tag += static_cast<char>('A' + h % 26);
    return tag;
}

template <class Code>
void putCode(std::string& s, const Code& c)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    s += '<';
    for (int shift = c.bytes * 8 - 4; shift >= 0; shift -= 4)
        s += kHex[(c.code >> shift) & 0xF];
    s += '>';
}

const char* codeSpace(bool bytes)
{
    return bytes ? "1 begincodespacerange\n<00><FF>\nendcodespacerange\n"
                 : "2 begincodespacerange\n<00><7F>\n<8000><FFFF>\nendcodespacerange\n";
}

// The font's encoding: which identifier each code draws.
template <class Code>
std::string encodingCMap(const std::vector<Code>& codes, bool bytes)
{
    std::string s = "/CIDInit/ProcSet findresource begin\n12 dict begin\nbegincmap\n";
    s += kIdentityInfo;
    s += " def\n/CMapName/";
    s += bytes ? "SzfBytes" : "SzfMixed";
    s += " def\n/CMapType 1 def\n";
    s += codeSpace(bytes);
    for (std::size_t at = 0; at < codes.size(); at += 100) {
        const std::size_t n = std::min<std::size_t>(100, codes.size() - at);
        putInteger(s, n);
        s += " begincidchar\n";
        for (std::size_t i = at; i < at + n; ++i) {
            putCode(s, codes[i]);
            s += ' ';
            putInteger(s, codes[i].cid);
            s += '\n';
        }
        s += "endcidchar\n";
    }
    s += "endcmap\nCMapName currentdict/CMap defineresource pop\nend\nend\n";
    return s;
}

// The characters the codes stand for, for a reader that takes the text out.
template <class Code>
std::string toUnicodeCMap(const std::vector<Code>& codes, bool bytes)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    const auto hex4 = [](std::string& s, unsigned v) {
        for (int shift = 12; shift >= 0; shift -= 4)
            s += kHex[(v >> shift) & 0xF];
    };
    std::string s = "/CIDInit/ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                    "/CIDSystemInfo<</Registry(Adobe)/Ordering(UCS)/Supplement 0>>def\n"
                    "/CMapName/Adobe-Identity-UCS def\n/CMapType 2 def\n";
    s += codeSpace(bytes);
    std::vector<const Code*> mapped;
    for (const Code& c : codes)
        if (c.cid != 0)
            mapped.push_back(&c);
    for (std::size_t at = 0; at < mapped.size(); at += 100) {
        const std::size_t n = std::min<std::size_t>(100, mapped.size() - at);
        putInteger(s, n);
        s += " beginbfchar\n";
        for (std::size_t i = at; i < at + n; ++i) {
            putCode(s, *mapped[i]);
            s += '<';
            const char32_t c = mapped[i]->c;
            if (c >= 0x10000) {
                hex4(s, 0xD800 + ((c - 0x10000) >> 10));
                hex4(s, 0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                hex4(s, c);
            }
            s += ">\n";
        }
        s += "endbfchar\n";
    }
    s += "endcmap\nCMapName currentdict/CMap defineresource pop\nend\nend\n";
    return s;
}

}  // namespace

std::size_t pdfThreads()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

Written writePdf(AtomicFileWriter& out, const Document& document, const QPageLayout& layout, int resolution,
                 const QString& creator, const Progress& progress, std::size_t threads)
{
    // The grid comes from the same device paint() would paint on, so the pages are the same.
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    QPdfWriter device(&sink);
    device.setResolution(resolution);
    if (!device.setPageLayout(layout))
        device.setPageLayout(defaultPageLayout());
    const PageGrid grid = measure(device, document.font);
    FontProgram font(QRawFont::fromFont(grid.font));
    if (!font.valid())
        return Written::Unsuitable;

    const TextRows& rows = document.rows;
    const auto columns = static_cast<std::size_t>(grid.columns);
    const auto linesPerPage = static_cast<std::size_t>(grid.linesPerPage);
    const std::size_t pages = paginate(rows, columns, linesPerPage, document.paired).size();
    const auto goOn = [&](std::size_t done) { return !progress || progress(done, pages); };
    if (!goOn(0))
        return Written::Stopped;

    // Device pixels to points: the area inside the margins starts at the margins' corner and
    // the page's y runs upwards.
    const QPageLayout used = device.pageLayout();
    const QRect full = used.fullRectPoints();
    const QRect paper = used.paintRectPoints();
    const double toPoints = 72.0 / resolution;
    const double left = paper.left();
    const double top = full.height() - paper.top();
    const auto yOf = [&](qreal baseline) { return top - baseline * toPoints; };
    const auto placed = [&](double x, double y) {
        std::string m = "1 0 0 1 ";
        putNumber(m, x);
        m += ' ';
        putNumber(m, y);
        m += " Tm\n";
        return m;
    };

    MixedCodes mixed;
    PageStyle style;
    style.utf8 = rows.encoding() == Encoding::Utf8;
    style.mixed = &mixed;
    // The header is in the mixed codes whatever the text's encoding: a file's name may hold
    // any character.
    const bool twoFonts = !style.utf8;
    UsedCodes headerCodes;
    std::string size;
    putNumber(size, grid.font.pointSizeF());
    style.header = "BT\n/" + std::string(twoFonts ? "F2 " : "F1 ") + size + " Tf\n" +
                   placed(left, yOf(headerBaseline(grid))) + '(';
    for (const char32_t c : headerLine(grid, device, document.title).toUcs4())
        mixed.put(style.header, c, headerCodes);
    style.header += ")Tj\n";
    if (twoFonts)
        style.header += "/F1 " + size + " Tf\n";
    // Each line steps down first, so the matrix starts a line above the first.
    style.header += placed(left, yOf(bodyBaseline(grid, 0) - grid.lineHeight));
    putNumber(style.header, grid.lineHeight * toPoints);
    style.header += " TL\n";
    style.footerY = ' ';
    putNumber(style.footerY, yOf(footerBaseline(grid)));
    style.footerY += " Tm\n";

    Output file(out);
    file.put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");

    UsedCodes bodyCodes;
    std::deque<std::unique_ptr<Batch>> inFlight;
    std::size_t written = 0;
    bool stopped = false;
    const std::size_t workers = std::max<std::size_t>(1, threads ? threads : pdfThreads());
    const std::size_t window = workers * kBatchesPerThread;
    // Declared after the batches it works on, so it stops before they go.
    Pool pool(workers, style);

    const auto writeOldest = [&] {
        std::unique_ptr<Batch> batch = std::move(inFlight.front());
        inFlight.pop_front();
        pool.wait(batch.get());
        if (batch->failure)
            std::rethrow_exception(batch->failure);
        bodyCodes.add(batch->used);
        for (std::size_t i = 0; i < batch->pages.size(); ++i) {
            const std::size_t page = batch->pages[i].index;
            file.stream(contentObject(page), batch->streams[i]);
            file.beginObject(pageObject(page));
            std::string& b = file.buffer();
            b += "<</Type/Page/Parent 2 0 R/Resources 3 0 R/Contents ";
            putInteger(b, contentObject(page));
            b += " 0 R>>";
            file.endObject();
            batch->streams[i] = std::string();
            if (!goOn(++written))
                return false;
        }
        return true;
    };

    std::unique_ptr<Batch> filling = std::make_unique<Batch>();
    const auto submit = [&] {
        if (filling->pages.empty())
            return true;
        pool.submit(filling.get());
        inFlight.push_back(std::move(filling));
        filling = std::make_unique<Batch>();
        return inFlight.size() < window || writeOldest();
    };
    const QFontMetricsF metrics(grid.font, &device);
    std::array<double, 64> footerX;
    footerX.fill(-1);
    const auto onPage = [&](std::size_t page) {
        if ((filling->bytes >= kBatchBytes || filling->pages.size() == kBatchMostPages) && !submit()) {
            stopped = true;
            return false;
        }
        PageWork& work = filling->pages.emplace_back();
        work.index = page;
        work.lines.reserve(linesPerPage);
        const QString footer = footerLine(page, pages);
        work.footer = footer.toStdString();
        // Of a fixed-pitch font, footers of as many characters are as wide.
        auto& x = footerX[static_cast<std::size_t>(std::min<qsizetype>(footer.size(), 63))];
        if (x < 0)
            x = left + footerLeft(grid, metrics, footer) * toPoints;
        work.footerX = x;
        return true;
    };
    const auto onLine = [&](std::string_view bytes, std::size_t lineOnPage) {
        filling->bytes += bytes.size() + 4;
        filling->pages.back().lines.push_back(
            {bytes.data(), static_cast<std::uint32_t>(bytes.size()), static_cast<std::uint32_t>(lineOnPage)});
    };
    walkPages(rows, columns, linesPerPage, document.paired, onPage, onLine);
    if (!stopped && !submit())
        stopped = true;
    while (!stopped && !inFlight.empty())
        if (!writeOldest())
            stopped = true;
    if (stopped)
        return Written::Stopped;

    // The fonts, now that every page has said which codes it uses.
    Cids cids(font);
    std::array<char32_t, 256> byteChars {};
    {
        std::string all(256, '\0');
        for (int b = 0; b < 256; ++b)
            all[static_cast<std::size_t>(b)] = static_cast<char>(b);
        const QString shown = decodeForDisplay(all, Encoding::Windows1250);
        for (int b = 0; b < 256 && b < shown.size(); ++b)
            byteChars[static_cast<std::size_t>(b)] = shown[b].unicode();
    }
    struct Code {
        std::uint32_t code;
        int bytes;
        char32_t c;
        std::uint16_t cid;
    };
    const auto codesOf = [&](const UsedCodes& used, bool bytesEncoding) {
        std::vector<Code> out;
        for (const std::uint32_t code : used.list()) {
            const char32_t c = bytesEncoding ? byteChars[code & 0xFF] : mixed.charOf(code);
            out.push_back({code, bytesEncoding || code < 0x80 ? 1 : 2, c, cids.of(c)});
        }
        return out;
    };
    if (!twoFonts)
        bodyCodes.add(headerCodes);
    const std::vector<Code> body = codesOf(bodyCodes, !style.utf8);
    const std::vector<Code> header = twoFonts ? codesOf(headerCodes, false) : std::vector<Code>();

    const std::vector<std::uint16_t>& gidOf = cids.gidOfCid();
    std::vector<std::uint32_t> glyphs;
    for (const auto* codes : {&body, &header})
        for (const Code& c : *codes)
            glyphs.push_back(gidOf[c.cid]);
    std::sort(glyphs.begin(), glyphs.end());
    glyphs.erase(std::unique(glyphs.begin(), glyphs.end()), glyphs.end());
    std::string program = font.subset(glyphs);
    if (program.empty())
        throw std::runtime_error("the font could not be cut down to its glyphs");
    const std::string baseFont = subsetTag(glyphs) + '+' + font.postScriptName();

    std::string s;
    file.object(kCatalog, "<</Type/Catalog/Pages 2 0 R>>");
    // Every page is alike: the size and the resources are given once, in the page tree.
    file.beginObject(kPageTree);
    s = "<</Type/Pages/MediaBox[0 0 ";
    putInteger(s, static_cast<std::uint64_t>(full.width()));
    s += ' ';
    putInteger(s, static_cast<std::uint64_t>(full.height()));
    s += "]/Count ";
    putInteger(s, pages);
    s += "/Kids[";
    file.put(s);
    for (std::size_t p = 0; p < pages; ++p) {
        s.clear();
        putInteger(s, pageObject(p));
        s += " 0 R ";
        file.put(s);
    }
    file.put("]>>");
    file.endObject();
    file.object(kResources, twoFonts ? "<</Font<</F1 4 0 R/F2 12 0 R>>>>" : "<</Font<</F1 4 0 R/F2 4 0 R>>>>");

    const auto type0 = [&](std::size_t number, std::size_t encoding, std::size_t toUnicode) {
        s = "<</Type/Font/Subtype/Type0/BaseFont/" + baseFont + "/Encoding ";
        putInteger(s, encoding);
        s += " 0 R/DescendantFonts[5 0 R]/ToUnicode ";
        putInteger(s, toUnicode);
        s += " 0 R>>";
        file.object(number, s);
    };
    type0(kFont, kEncoding, kToUnicode);
    const bool bytesBody = !style.utf8;
    file.stream(kEncoding, deflated(encodingCMap(body, bytesBody)), "/Type/CMap/CMapName/" +
                std::string(bytesBody ? "SzfBytes" : "SzfMixed") + kIdentityInfo);
    file.stream(kToUnicode, deflated(toUnicodeCMap(body, bytesBody)));
    if (twoFonts) {
        type0(kHeaderFont, kHeaderEncoding, kHeaderToUnicode);
        file.stream(kHeaderEncoding, deflated(encodingCMap(header, false)), "/Type/CMap/CMapName/SzfMixed" +
                    std::string(kIdentityInfo));
        file.stream(kHeaderToUnicode, deflated(toUnicodeCMap(header, false)));
    }

    // Every code advances one glyph step, whatever the glyph's own width.
    const double step = glyphStep(grid, device);
    const double codeWidth = step * 72.0 / (grid.font.pointSizeF() * resolution) * 1000.0;
    s = "<</Type/Font/Subtype/CIDFontType2/BaseFont/" + baseFont + kIdentityInfo + "/FontDescriptor 6 0 R/DW ";
    // Some readers take a default width only as a whole number; the exact one goes in a range
    // over every identifier.
    putInteger(s, static_cast<std::uint64_t>(std::lround(codeWidth)));
    s += "/W[0 65535 ";
    putNumber(s, codeWidth);
    s += ']';
    s += cids.identity() ? "/CIDToGIDMap/Identity>>" : "/CIDToGIDMap 9 0 R>>";
    file.object(kCidFont, s);
    const FontProgram::Metrics& m = font.metrics();
    s = "<</Type/FontDescriptor/FontName/" + baseFont + "/Flags 33/FontBBox[";
    for (const int v : {m.xMin, m.yMin, m.xMax, m.yMax}) {
        s += std::to_string(v);
        s += ' ';
    }
    s += "]/ItalicAngle 0/Ascent " + std::to_string(m.ascent) + "/Descent " + std::to_string(m.descent) +
         "/CapHeight " + std::to_string(m.capHeight) + "/StemV 80/FontFile2 7 0 R>>";
    file.object(kDescriptor, s);
    s = "/Length1 ";
    putInteger(s, program.size());
    file.stream(kFontFile, deflated(program), s);
    if (!cids.identity()) {
        std::string map;
        map.reserve(gidOf.size() * 2);
        for (const std::uint16_t g : gidOf) {
            map += static_cast<char>(g >> 8);
            map += static_cast<char>(g & 0xFF);
        }
        file.stream(kCidToGid, deflated(map));
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    file.object(kInfo, "<</Title" + textString(document.title) + "/Creator" + textString(creator) +
                           "/CreationDate(D:" + now.toString(QStringLiteral("yyyyMMddHHmmss")).toStdString() +
                           "Z)>>");

    // Numbers not used in this file are free in the table.
    const std::vector<std::uint64_t>& offsets = file.offsets();
    const std::uint64_t xref = file.position();
    s = "xref\n0 ";
    putInteger(s, offsets.size());
    s += "\n0000000000 65535 f \n";
    file.put(s);
    for (std::size_t i = 1; i < offsets.size(); ++i) {
        // Ten digits, then the generation and whether the number is in use: 20 bytes each.
        char entry[21] = "0000000000 00000 n \n";
        if (offsets[i] == 0) {
            std::memcpy(entry + 11, "00001 f", 7);
        } else {
            std::uint64_t v = offsets[i];
            for (int d = 9; d >= 0 && v; --d, v /= 10)
                entry[d] = static_cast<char>('0' + v % 10);
        }
        file.put(std::string_view(entry, 20));
    }
    s = "trailer\n<</Size ";
    putInteger(s, offsets.size());
    s += "/Root 1 0 R/Info 10 0 R>>\nstartxref\n";
    putInteger(s, xref);
    s += "\n%%EOF\n";
    file.put(s);
    file.flush();
    return Written::Done;
}

}  // namespace szf::print
