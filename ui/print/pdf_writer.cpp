/*
 * Turns a paginated text document into a finished PDF on several threads at once. The calling
 * thread measures the page grid, gives characters their two-byte codes, gathers pages into batches
 * and queues them; pool threads turn each batch into compressed content streams. The calling
 * thread then takes the batches back oldest first and appends them to the output, so pages come
 * out in order whichever thread finishes first. The code table is the one thing the threads change
 * together, while the record of used codes is kept per batch and merged on the calling thread. The
 * font goes out after the last page, because only then is it known which glyphs to embed, and the
 * cross-reference table closes the file.
 */
#include "pdf_writer.h"

#include "ui/display_text.h"
#include "ui/print/font_subset.h"

#include <QBuffer>
#include <QDateTime>
#include <QPdfWriter>
#include <QRawFont>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdint>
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
    // The strings in writePdf name these objects by literal number, such as "2 0 R" for the page
    // tree and "Info 10 0 R", so a change of order here must be made there too. Counting starts at
    // 1 because entry 0 of a cross-reference table is reserved.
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
    kFirstPageObject,
};
// With kFirstPageObject at 11, page 0 has its content in object 11 and its page object in 12, page
// 1 in 13 and 14. The numbers depend on the page index alone, so the page tree can list its kids
// without having recorded them.
std::size_t contentObject(std::size_t page) { return kFirstPageObject + 2 * page; }
std::size_t pageObject(std::size_t page) { return kFirstPageObject + 2 * page + 1; }

// A batch is a few pages of work for one thread: enough that handing it over costs little
// beside it, few enough that the window of batches in flight stays small.
constexpr std::size_t kBatchPages = 8;
// Bounds the memory held by finished but unwritten pages: with 4 threads the window is 12 batches,
// so at most 96 pages are queued, being built or waiting to be written.
constexpr std::size_t kBatchesPerThread = 3;
constexpr std::size_t kOutBuffer = 1 << 20;
// Page content is one string per line and compresses well; the fastest level keeps the
// threads ahead of the disk and costs a little size.
constexpr int kDeflateLevel = 1;

using UsedCids = std::array<std::uint64_t, 1024>;  // one bit per 16-bit CID

// Character codes of the page content: two bytes each, a glyph number of the font where one
// character claims a glyph, and further codes past the font's glyphs for characters that share
// a glyph with another or that the font lacks (those draw its .notdef), so that each code reads
// back as its own character.
class Cids {
public:
    explicit Cids(const FontProgram& font) : font_(font), bmp_(new std::atomic<std::uint16_t>[0x10000])
    {
        // Codes and glyph numbers are 16 bits wide, so no more than 0xFFFF glyphs get a code equal
        // to their own number. A font with more makes identity() false, and the explicit map is
        // written.
        const unsigned glyphs = std::min(font.glyphCount(), 0xFFFFu);
        gidOfCid_.resize(glyphs);
        for (unsigned g = 0; g < glyphs; ++g)
            gidOfCid_[g] = static_cast<std::uint16_t>(g);
        unicodeOfCid_.assign(glyphs, 0);
        // The font's own characters in code order, so the same text always gets the same codes.
        for (char32_t c = 0; c < 0x10000; ++c) {
            std::uint16_t cid = 0;
            if (drawable(c)) {
                // The lowest character claims a shared glyph. If a space and a no-break space both
                // draw glyph 3, the space gets code 3; the other keeps 0 here, which means no code
                // yet, and gets one past the glyphs when a page first needs it.
                const std::uint32_t g = font.glyphOf(c);
                if (g != 0 && g < glyphs && unicodeOfCid_[g] == 0) {
                    unicodeOfCid_[g] = c;
                    cid = static_cast<std::uint16_t>(g);
                }
            }
            bmp_[c].store(cid, std::memory_order_relaxed);
        }
    }

    // Called from the pool threads for each character outside the byte table, so a character that
    // has its code takes no lock. Relaxed order is enough, since the code itself is all that is
    // read here; the vectors behind it are touched only under the lock until the pages are
    // finished.
    std::uint16_t of(char32_t c)
    {
        if (c < 0x10000) {
            const std::uint16_t cid = bmp_[c].load(std::memory_order_relaxed);
            if (cid != 0)
                return cid;
        }
        return assign(c);
    }

    // Only once the threads are done with the pages.
    const std::vector<std::uint16_t>& gidOfCid() const { return gidOfCid_; }
    const std::vector<char32_t>& unicodeOfCid() const { return unicodeOfCid_; }
    bool identity() const { return gidOfCid_.size() == font_.glyphCount(); }

private:
    static bool drawable(char32_t c) { return c >= 0x20 && c != 0x7F && !(c >= 0xD800 && c < 0xE000); }

    std::uint16_t assign(char32_t c)
    {
        // Another thread may have assigned the same character between the unlocked look in of()
        // and this lock. Without the second look one character could end up with two codes.
        const std::lock_guard lock(mutex_);
        if (c < 0x10000) {
            if (const std::uint16_t cid = bmp_[c].load(std::memory_order_relaxed))
                return cid;
        } else if (const auto it = astral_.find(c); it != astral_.end()) {
            return it->second;
        }
        const std::uint32_t g = drawable(c) ? font_.glyphOf(c) : 0;
        std::uint16_t cid = 0;
        // The constructor tried only characters below 0x10000, so a glyph reached solely from a
        // higher character is still free and can be claimed by it here.
        if (g != 0 && g < unicodeOfCid_.size() && unicodeOfCid_[g] == 0) {
            cid = static_cast<std::uint16_t>(g);
            // In a font of 3000 glyphs the first extra character gets code 3000, the next 3001.
            // Once 0xFFFF codes exist, a further character is left with code 0 and draws glyph 0.
            unicodeOfCid_[g] = c;
        } else if (gidOfCid_.size() < 0xFFFF) {
            cid = static_cast<std::uint16_t>(gidOfCid_.size());
            gidOfCid_.push_back(static_cast<std::uint16_t>(g < 0x10000 ? g : 0));
            unicodeOfCid_.push_back(c);
        }
        if (c < 0x10000)
            bmp_[c].store(cid, std::memory_order_relaxed);
        else
            astral_.emplace(c, cid);
        return cid;
    }

    const FontProgram& font_;
    std::unique_ptr<std::atomic<std::uint16_t>[]> bmp_;
    std::mutex mutex_;
    std::vector<std::uint16_t> gidOfCid_;
    std::vector<char32_t> unicodeOfCid_;
    std::unordered_map<char32_t, std::uint16_t> astral_;
};

// A code in a literal string: the bytes a reader would take for the string's end, an escape or
// a line end (which it would read as a lone LF) are escaped.
inline void putCodeByte(std::string& s, unsigned char b)
{
    switch (b) {
    case '(':
    case ')':
    case '\\':
        s += '\\';
        s += static_cast<char>(b);
        break;
    case '\r':
        s += "\\r";
        break;
    case '\n':
        s += "\\n";
        break;
    default:
        s += static_cast<char>(b);
    }
}

// Marks the code as used and appends it high byte first. Code 0x0A28 becomes a backslash and n,
// then a backslash and an opening bracket; its mark is bit 40 of word 40. Text that reaches a page
// by another way than this has no mark, and its glyph may be missing from the embedded font.
inline void putCid(std::string& s, std::uint16_t cid, UsedCids& used)
{
    used[cid >> 6] |= std::uint64_t {1} << (cid & 63);
    putCodeByte(s, static_cast<unsigned char>(cid >> 8));
    putCodeByte(s, static_cast<unsigned char>(cid & 0xFF));
}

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
    // Goes by UTF-16 units, so a character past 0xFFFF comes out as its surrogate pair, as the
    // format wants. "A" gives <FEFF0041>. Hex digits also spare the escaping that brackets and
    // backslashes in a title would need.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        for (int shift = 12; shift >= 0; shift -= 4)
            s += kHex[(u >> shift) & 0xF];
    }
    s += '>';
    return s;
}

// One zlib state for many streams, so that the allocation in the constructor is paid once per
// thread and not once per page. It can't be copied, because zlib's inner state points back at its
// z_stream.
class Deflater {
public:
    Deflater()
    {
        if (deflateInit(&z_, kDeflateLevel) != Z_OK)
            throw std::runtime_error("zlib");
    }
    ~Deflater() { deflateEnd(&z_); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    void compress(std::string_view in, std::string& out)
    {
        // Starts a new stream but keeps the memory and the level. The output is then sized to
        // zlib's upper bound, so one call with Z_FINISH must reach the end of the stream and any
        // other result is an error; the unused tail is cut off afterwards.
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

// What every page shares: the grid in PDF points and the codes of the characters.
struct PageStyle {
    // Filled in completely before the pool starts, because the threads read it without a lock. The
    // measures are kept as text already formatted, so a page only appends them.
    Encoding encoding = Encoding::Windows1250;
    std::array<std::uint16_t, 256> byteCids {};  // Windows-1250: the code of every byte
    // Not const, unlike the rest as the threads see it: drawing a character may add a code, and
    // Cids does its own locking for that.
    Cids* cids = nullptr;
    std::uint16_t blank = 0;
    std::string fontSize;
    std::string left;
    std::string leading;
    std::string firstLineTop;  // one line above the first body line: each line steps down first
    std::string headerY;
    std::string footerY;
    std::string title;         // the header's codes, escaped
};

// Holds a pointer into the document's text, not a copy, so the text must stay in place until the
// batch is built on another thread. The row on the page counts from 0, and rows without an entry
// are left blank.
struct Line {
    const char* bytes;
    std::uint32_t size;
    std::uint32_t onPage;
};

struct PageWork {
    std::size_t index = 0;
    std::vector<Line> lines;
    std::u32string footer;
    double footerX = 0;
};

// Owned by writePdf throughout; the pool has only a bare pointer. Between submit and done the
// thread building it is the only one to touch it, which is why streams, used and failure need no
// lock of their own.
struct Batch {
    std::vector<PageWork> pages;
    std::vector<std::string> streams;
    UsedCids used {};
    std::exception_ptr failure;
    bool done = false;  // under the pool's lock
};

void putLineCodes(std::string& s, std::string_view bytes, const PageStyle& style, UsedCids& used)
{
    // Blanks at the end leave no ink, and an underline row has many.
    while (!bytes.empty() && bytes.back() == ' ')
        bytes.remove_suffix(1);
    if (style.encoding != Encoding::Utf8) {
        for (const char b : bytes)
            putCid(s, style.byteCids[static_cast<unsigned char>(b)], used);
        return;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        char32_t c = *p;
        std::uint16_t cid;
        if (c < 0x80) {
            ++p;
            cid = style.byteCids[c];
        } else {
            // The lead byte tells how many bytes follow; a stray continuation byte gives -1. The
            // mask then keeps the lead's payload: for C5 91 it is 0x1F, leaving 5, and 5 * 64 +
            // 0x11 is U+0151. The length is checked before any following byte is read, so a
            // sequence cut off at the line's end isn't read past.
            const int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
            bool ok = more > 0 && end - p > more;
            if (ok) {
                c &= 0x3F >> more;
                for (int k = 1; k <= more && ok; ++k) {
                    ok = (p[k] & 0xC0) == 0x80;
                    c = (c << 6) | (p[k] & 0x3F);
                }
            }
            if (ok) {
                p += more + 1;
            } else {
                // A broken sequence costs one byte, not its whole supposed length, so decoding
                // picks up again at the next byte: C5 41 gives the replacement character and then
                // an A.
                c = 0xFFFD;
                ++p;
            }
            cid = style.cids->of(c);
        }
        putCid(s, cid, used);
    }
}

// Runs on a pool thread and fills streams[i] from pages[i]. An exception may leave the batch half
// built; the pool keeps it for writePdf to rethrow.
void buildBatch(Batch& batch, const PageStyle& style)
{
    thread_local Deflater deflater;
    std::string content;
    batch.streams.resize(batch.pages.size());
    for (std::size_t i = 0; i < batch.pages.size(); ++i) {
        const PageWork& page = batch.pages[i];
        content.clear();
        content += "BT\n/F1 ";
        content += style.fontSize;
        content += " Tf\n1 0 0 1 ";
        content += style.left;
        content += ' ';
        content += style.headerY;
        content += " Tm\n(";
        content += style.title;
        content += ")Tj\n1 0 0 1 ";
        content += style.left;
        content += ' ';
        content += style.firstLineTop;
        content += " Tm\n";
        content += style.leading;
        content += " TL\n";
        // Counts the rows stepped over so far, which relies on the lines coming in rising row
        // order. For lines on rows 0 and 3 the first is shown, two T* pass rows 1 and 2, and the
        // second is shown on row 3.
        std::size_t next = 0;
        for (const Line& line : page.lines) {
            for (; next < line.onPage; ++next)
                content += "T*\n";
            ++next;
            const std::size_t before = content.size();
            content += '(';
            putLineCodes(content, std::string_view(line.bytes, line.size), style, batch.used);
            // Only the opening bracket was added, so the line was empty or all blanks. The bracket
            // is taken back and a plain step down put in its place; both T* and the quote operator
            // move one row, so the rows below keep their places.
            if (content.size() == before + 1) {
                content.resize(before);
                content += "T*\n";
            } else {
                content += ")'\n";
            }
        }
        // An absolute position, so the footer's place doesn't depend on how many rows the page
        // had.
        content += "1 0 0 1 ";
        putNumber(content, page.footerX);
        content += ' ';
        content += style.footerY;
        content += " Tm\n(";
        for (const char32_t c : page.footer)
            putCid(content, style.cids->of(c), batch.used);
        content += ")Tj\nET\n";
        deflater.compress(content, batch.streams[i]);
    }
}

// Threads that build batches in the order they are given.
class Pool {
public:
    // Keeps a reference to the style, which therefore has to outlive the pool. Threads start in
    // the constructor's body, when the lock, the queue and the conditions already exist.
    Pool(std::size_t threads, const PageStyle& style) : style_(style)
    {
        for (std::size_t i = 0; i < threads; ++i)
            threads_.emplace_back([this] { run(); });
    }
    ~Pool()
    {
        {
            const std::lock_guard lock(mutex_);
            // Set under the lock so that a thread that has just found the queue empty, but isn't
            // asleep yet, can't miss the wake-up and leave join() waiting forever.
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
                // Looked at before the queue: on stopping, a thread finishes the batch in hand and
                // leaves the queued ones unbuilt, so a cancelled export ends quickly.
                if (stop_)
                    return;
                batch = queue_.front();
                queue_.pop_front();
            }
            // An exception leaving a thread's function would end the program. It is stored
            // instead, and the batch is still marked done below, or wait() would never return.
            try {
                buildBatch(*batch, style_);
            } catch (...) {
                batch->failure = std::current_exception();
            }
            {
                // The lock also hands the finished streams over to the waiting thread. Once done
                // is set, that thread may destroy the batch, so nothing after this may touch it.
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
    // The spare 4096 bytes take the short pieces that are appended straight to the buffer, past
    // put() and its size check, without making it grow.
    explicit Output(AtomicFileWriter& out) : out_(out) { buffer_.reserve(kOutBuffer + 4096); }

    // Objects may be written in any order; here the page objects come before the fixed ones. The
    // table is filled with zeros up to the number, so each number below the highest must get its
    // object before the table is written. The offset is taken before the header, since it has to
    // point at the object's number.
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
            // Emptied first even when the new bytes will bypass the buffer, so the file keeps its
            // order. Bytes written directly are counted too, or the later offsets would be wrong.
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

// The six capitals that mark a font in a PDF as a subset, drawn from a hash of the glyph numbers.
// The list arrives sorted and without repeats, so the same set of glyphs gives the same tag.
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

// Lets a reader turn the codes back into text for copying and searching. Codes that no character
// has claimed are left out.
std::string toUnicodeCMap(const std::vector<std::uint16_t>& cids, const std::vector<char32_t>& unicodeOf)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    const auto hex4 = [](std::string& s, unsigned v) {
        for (int shift = 12; shift >= 0; shift -= 4)
            s += kHex[(v >> shift) & 0xF];
    };
    std::string s = "/CIDInit/ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                    "/CIDSystemInfo<</Registry(Adobe)/Ordering(UCS)/Supplement 0>>def\n"
                    "/CMapName/Adobe-Identity-UCS def\n/CMapType 2 def\n"
                    "1 begincodespacerange\n<0000><FFFF>\nendcodespacerange\n";
    std::vector<std::uint16_t> mapped;
    for (const std::uint16_t cid : cids)
        if (cid < unicodeOf.size() && unicodeOf[cid] != 0)
            mapped.push_back(cid);
    // A CMap section may hold at most 100 entries, so 250 codes go out as 100, 100 and 50.
    for (std::size_t at = 0; at < mapped.size(); at += 100) {
        const std::size_t n = std::min<std::size_t>(100, mapped.size() - at);
        putInteger(s, n);
        s += " beginbfchar\n";
        for (std::size_t i = at; i < at + n; ++i) {
            s += '<';
            hex4(s, mapped[i]);
            s += "><";
            const char32_t c = unicodeOf[mapped[i]];
            // Past 0xFFFF the target is a surrogate pair: for U+1F600 the rest is 0xF600, which
            // gives D83D and DE00.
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
    // Counts the processors this process may run on, not those of the machine: bound to two of
    // eight, it gets 2. If the call fails, the library's own count serves, and since that may be
    // 0, the result is held to at least 1.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// Unsuitable is returned before a byte is written; Stopped and exceptions can come after part of
// the file has gone to the writer, so the caller must keep the output only on Done. Progress is
// called on the calling thread, first with 0 and then after each page written. A thread count of 0
// means as many as pdfThreads() says.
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
    QRawFont raw = QRawFont::fromFont(grid.font);
    FontProgram font(raw);
    if (!font.valid())
        return Written::Unsuitable;

    const TextRows& rows = document.rows;
    const auto columns = static_cast<std::size_t>(grid.columns);
    const auto linesPerPage = static_cast<std::size_t>(grid.linesPerPage);
    // The total is needed before the first page is built, for the footers and the progress.
    // walkPages below gets the same rows and measures, so that both break the pages alike.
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
    // At 1200 dots an inch a baseline 600 dots down is 36 points down; on paper 842 points high
    // with a top margin of 28 that gives 842 - 28 - 36 = 778.
    const auto yOf = [&](qreal baseline) { return top - baseline * toPoints; };

    Cids cids(font);
    PageStyle style;
    style.encoding = rows.encoding();
    style.cids = &cids;
    // Windows-1250 bytes as the box shows them; below 0x80 also the UTF-8 characters.
    {
        // Decodes each byte value once, in order, so that the character at place b belongs to byte
        // b. Should fewer characters come back, the remaining bytes keep code 0.
        std::string all(256, '\0');
        for (int b = 0; b < 256; ++b)
            all[static_cast<std::size_t>(b)] = static_cast<char>(b);
        const QString shown = decodeForDisplay(all, Encoding::Windows1250);
        for (int b = 0; b < 256 && b < shown.size(); ++b)
            style.byteCids[static_cast<std::size_t>(b)] = cids.of(shown[b].unicode());
    }
    const double pointSize = grid.font.pointSizeF();
    putNumber(style.fontSize, pointSize);
    putNumber(style.left, left);
    putNumber(style.leading, grid.lineHeight * toPoints);
    putNumber(style.firstLineTop, yOf(bodyBaseline(grid, 0) - grid.lineHeight));
    putNumber(style.headerY, yOf(headerBaseline(grid)));
    putNumber(style.footerY, yOf(footerBaseline(grid)));
    // Starts with the header's codes: buildBatch copies the title ready-made and marks nothing for
    // it, so without this its glyphs could be missing from the font.
    UsedCids usedCids {};
    for (const char32_t c : headerLine(grid, device, document.title).toUcs4())
        putCid(style.title, cids.of(c), usedCids);
    // Every code advances one glyph step, whatever the glyph's own width.
    const double step = glyphStep(grid, device);
    // In thousandths of the font size, the unit of PDF widths. A step of 100 dots at 1200 dots an
    // inch is 6 points, which with a 10 point font is 600.
    const double codeWidth = step * 72.0 / (pointSize * resolution) * 1000.0;

    Output file(out);
    // The comment line of bytes above 127 shows file tools that the content is binary, so they
    // don't convert its line ends.
    file.put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");

    std::deque<std::unique_ptr<Batch>> inFlight;
    std::size_t written = 0;
    bool stopped = false;
    const std::size_t workers = std::max<std::size_t>(1, threads ? threads : pdfThreads());
    const std::size_t window = workers * kBatchesPerThread;
    // Declared after the batches it works on, so it stops before they go.
    Pool pool(workers, style);

    // Waits for the oldest batch, merges its used codes and writes its pages. It returns false
    // only when progress asks to stop, perhaps in the middle of a batch; a failure on the pool
    // thread is thrown here.
    const auto writeOldest = [&] {
        std::unique_ptr<Batch> batch = std::move(inFlight.front());
        inFlight.pop_front();
        pool.wait(batch.get());
        if (batch->failure)
            std::rethrow_exception(batch->failure);
        for (std::size_t k = 0; k < usedCids.size(); ++k)
            usedCids[k] |= batch->used[k];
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
        // With the window full, the caller has to write a batch before it may gather more, which
        // holds memory steady when pages are built faster than they are written.
        return inFlight.size() < window || writeOldest();
    };
    const auto onPage = [&](std::size_t page) {
        // A full batch is sent only when the next page begins, because the lines of its last page
        // are still arriving through onLine until then.
        if (filling->pages.size() == kBatchPages && !submit()) {
            stopped = true;
            return false;
        }
        PageWork& work = filling->pages.emplace_back();
        work.index = page;
        const QString footer = footerLine(page, pages);
        work.footer = footer.toStdU32String();
        // Worked out here and not in buildBatch, so that the device is used by the calling thread
        // alone.
        work.footerX = left + footerLeft(grid, device, footer) * toPoints;
        return true;
    };
    const auto onLine = [&](std::string_view bytes, std::size_t lineOnPage) {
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

    // The font, now that every page has said which glyphs it uses.
    std::vector<std::uint16_t> usedList;
    // Each round takes the lowest set bit and then clears it, so the codes come out in rising
    // order: bits 0 and 2 of word 2 give 128 and 130.
    for (std::size_t k = 0; k < usedCids.size(); ++k)
        for (std::uint64_t bits = usedCids[k]; bits; bits &= bits - 1)
            usedList.push_back(static_cast<std::uint16_t>(k * 64 + static_cast<std::size_t>(__builtin_ctzll(bits))));
    const std::vector<std::uint16_t>& gidOf = cids.gidOfCid();
    std::vector<std::uint32_t> glyphs;
    for (const std::uint16_t cid : usedList)
        if (cid < gidOf.size())
            glyphs.push_back(gidOf[cid]);
    std::sort(glyphs.begin(), glyphs.end());
    glyphs.erase(std::unique(glyphs.begin(), glyphs.end()), glyphs.end());
    // Several codes may draw one glyph, so the list was stripped of repeats first. The
    // code-to-glyph map written below uses the font's own glyph numbers, so the subset has to keep
    // them.
    std::string program = font.subset(glyphs);
    if (program.empty())
        throw std::runtime_error("the font could not be cut down to its glyphs");
    const std::string baseFont = subsetTag(glyphs) + '+' + font.postScriptName();

    std::string s;
    s = "<</Type/Catalog/Pages 2 0 R>>";
    file.object(kCatalog, s);
    // The page tree's kids, written as they would be by hand: pages are all alike, so the
    // size and the resources are given once here.
    file.beginObject(kPageTree);
    file.put("<</Type/Pages/MediaBox[0 0 ");
    s.clear();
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
    file.object(kResources, "<</Font<</F1 4 0 R>>>>");
    file.object(kFont, "<</Type/Font/Subtype/Type0/BaseFont/" + baseFont +
                           "/Encoding/Identity-H/DescendantFonts[5 0 R]/ToUnicode 8 0 R>>");
    s = "<</Type/Font/Subtype/CIDFontType2/BaseFont/" + baseFont +
        "/CIDSystemInfo<</Registry(Adobe)/Ordering(Identity)/Supplement 0>>/FontDescriptor 6 0 R/DW ";
    // Some readers take a default width only as a whole number; the exact one goes in a range
    // over every code.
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
    // The font program's size before compression; the stream's own Length counts the compressed
    // bytes.
    s = "/Length1 ";
    putInteger(s, program.size());
    file.stream(kFontFile, deflated(program), s);
    file.stream(kToUnicode, deflated(toUnicodeCMap(usedList, cids.unicodeOfCid())));
    // Two bytes per code, high byte first, so the glyph of code c stands at offset 2c. Needed once
    // codes past the font's glyphs exist, as those don't equal their glyph number.
    if (!cids.identity()) {
        std::string map;
        map.reserve(gidOf.size() * 2);
        for (const std::uint16_t g : gidOf) {
            map += static_cast<char>(g >> 8);
            map += static_cast<char>(g & 0xFF);
        }
        file.stream(kCidToGid, deflated(map));
    } else {
        // Keeps number 9 a real object, so that its cross-reference entry has an offset to point
        // to.
        file.object(kCidToGid, "null");
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    file.object(kInfo, "<</Title" + textString(document.title) + "/Creator" + textString(creator) +
                           "/CreationDate(D:" + now.toString(QStringLiteral("yyyyMMddHHmmss")).toStdString() +
                           "Z)>>");

    const std::vector<std::uint64_t>& offsets = file.offsets();
    const std::uint64_t xref = file.position();
    s = "xref\n0 ";
    putInteger(s, offsets.size());
    s += "\n0000000000 65535 f \n";
    file.put(s);
    // Readers find an entry by its index, so each must be exactly 20 bytes long, with the blank
    // before the line end included.
    for (std::size_t i = 1; i < offsets.size(); ++i) {
        char entry[24];
        std::snprintf(entry, sizeof entry, "%010llu 00000 n \n", static_cast<unsigned long long>(offsets[i]));
        file.put(entry);
    }
    s = "trailer\n<</Size ";
    // One more than the highest object number, since entry 0 counts: a one-page file ends with
    // object 12 and has size 13.
    putInteger(s, offsets.size());
    s += "/Root 1 0 R/Info 10 0 R>>\nstartxref\n";
    putInteger(s, xref);
    s += "\n%%EOF\n";
    file.put(s);
    // Output doesn't flush itself when it goes, so without this the tail of the file would be
    // lost.
    file.flush();
    return Written::Done;
}

}  // namespace szf::print
