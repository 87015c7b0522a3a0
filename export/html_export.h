#pragma once
// The formatted text as one self-contained web page: each input line one line of the page,
// underlined spans underlined, spaced spans letter-spaced, in UTF-8 whatever the file's
// character set. Plain C++, no Qt, so the command-line tool can write it too.

#include "formatter/markup_formatter.h"
#include "formatter/markup_spans.h"
#include "platform/encoding.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace szf::exporting {

// Told how many of the input's lines are written, of how many: with none first, then now and
// then, and with all at the end. False stops the export.
using LineProgress = std::function<bool(std::size_t done, std::size_t lines)>;

// The characters of a run as page text: UTF-8, with &, < and > escaped, and control
// characters, which a page may not hold, as their visible symbols (U+2400 onwards).
void appendPageText(std::string_view text, Encoding encoding, std::string& out);
// The same characters as UTF-8 text, nothing escaped.
void appendShownText(std::string_view text, Encoding encoding, std::string& out);

// A whole input in memory: a regular file mapped (no copy, nothing read twice), anything
// else read.
class WholeInput {
public:
    // How the bytes are held. A mapping costs no copy, but a file cut short while it is mapped
    // ends the process with SIGBUS at the first byte past its new end: the window, which runs
    // on while other programs rewrite the files it shows, takes a copy.
    enum class Held { Mapped, Copied };
    // Takes the bytes from a descriptor it leaves open; EInOutError naming `name` when
    // reading fails.
    WholeInput(int fd, const std::string& name, Held held = Held::Mapped);
    ~WholeInput();
    WholeInput(const WholeInput&) = delete;
    WholeInput& operator=(const WholeInput&) = delete;
    std::string_view bytes() const { return map_ ? std::string_view(static_cast<const char*>(map_), size_) : read_; }
    // Lets the mapped pages wholly inside a stretch of bytes() go; they are read again if
    // touched. Nothing for an input that was read.
    void release(std::string_view done) const;

private:
    std::string read_;
    void* map_ = nullptr;
    std::size_t size_ = 0;
};

// Writes the page for a file's bytes: its markup formatted, or with `plain` its lines as they
// are. `title` (UTF-8) is the page's title. False when the progress stopped it; what reached
// `out` is then half a page.
// `release` is told of the input read, as the walk tells it.
bool writeHtml(std::string_view input, bool plain, std::string_view title, const ByteSink& out,
               const LineProgress& progress = {}, const InputRelease& release = {});

// Where a selection of the box's formatted rows begins and ends: by input line, and by byte of
// that line's text row as the box holds it (no byte-order mark); `to` SIZE_MAX is the row's end.
struct RowStretch {
    std::size_t firstLine = 0;
    std::size_t from = 0;
    std::size_t lastLine = 0;
    std::size_t to = 0;
};
// The box's two rows of an input line, without their line ends.
struct BoxRows {
    std::string_view text;
    std::string_view underline;
};
using BoxRowsOf = std::function<BoxRows(std::size_t line)>;

// Appends to `out` the page of the part of a file's markup that a stretch of its formatted rows
// shows, written as writeHtml writes it: each line cut to the characters whose cells start in
// the stretch, the blanks the box puts in left out as the export leaves them. The lines are
// parted by a break rather than by a line end, as word processors paste a page without its
// pre-wrap. Only when the file is read in the character set `shown` the rows are in and the
// rows of every line the stretch covers are what the markup makes of it; else (the file
// changed since it was shown) nothing, and false. Nothing either, but true, when the stretch
// holds no character of the text and no line break: only blanks the box put in.
bool writeHtmlSelection(std::string_view input, Encoding shown, const RowStretch& stretch, const BoxRowsOf& rowsOf,
                        std::string_view title, std::string& out);

}  // namespace szf::exporting
