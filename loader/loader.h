#pragma once
// Reads the shown file into rows, formatted or as it is, on whichever thread calls it (the
// window's own when no other is to be had): stoppable, telling how far it has got, and handing
// failures back rather than throwing them.
// A file that only grew is formatted from its last whole line on, not from its start.

#include "platform/encoding.h"
#include "rows/text_rows.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace szf {

// Shared between the window and a load running elsewhere.
struct LoadControl {
    std::atomic<bool> cancel {false};
    std::atomic<std::uint64_t> done {0};   // input bytes read
    std::atomic<std::uint64_t> total {0};  // input bytes there are
};

// A running hash of bytes, extended as they come: enough to tell that bytes already shown were
// rewritten where neither their start nor their end tells it.
class ByteDigest {
public:
    void feed(std::string_view bytes);
    std::uint64_t value() const;

private:
    std::uint64_t lanes_[4] = {0x60ea27eeadc0b5d6ULL, 0xc2b2ae3d27d4eb4fULL, 0, 0x61c8864e7a143579ULL};
    std::uint64_t length_ = 0;
    unsigned char pending_[32] {};
    std::size_t pendingSize_ = 0;
};

// What the formatted rows of a file depend on where formatting may go on after its last whole
// line: enough to tell that the file only grew, and the formatter's state at that line.
struct FollowPoint {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t size = 0;  // the bytes the rows were made from
    std::string tail;        // the last of those bytes, to tell that they are still there
    std::string head;        // and the first of them: a rewrite mostly changes the start
    ByteDigest digest;       // all of them, checked now and then: a rewrite elsewhere
    std::size_t rows = 0;    // rows of the box made from them
    Encoding encoding = Encoding::Windows1250;
    // Worked out on the first growth only: most files never grow.
    bool scanned = false;
    std::uint64_t resume = 0;    // just after the last line feed
    std::size_t rowsBefore = 0;  // rows of the lines before `resume`
    bool spaced = false;         // letter spacing at `resume`
    bool valid = true;           // the bytes before `resume` are UTF-8 ...
    bool nonAscii = false;       // ... and hold something else than ASCII
    bool ended = false;          // a byte 26 ended the input: growth changes nothing
    bool plain = false;          // rows of the bytes as they are, line ends made CR LF
    bool afterCr = false;        // the line end before `resume` is a CR an LF may still join
};

struct Loaded {
    TextRows rows;  // on failure, the whole rows read before it
    Encoding encoding = Encoding::Windows1250;
    std::exception_ptr failure;
    bool cancelled = false;
    FollowPoint follow;
};

// The formatted rows of the file, counted for a box `columns` cells wide.
Loaded loadFormatted(const std::string& path, std::size_t columns, LoadControl& control);
// The file's bytes as they are.
Loaded loadPlain(const std::string& path, std::size_t columns, LoadControl& control);
// The same in the character set given, or, with none, the one the bytes tell. Rows read in a
// set given have no follow point: a growth of such a file is read whole again.
Loaded loadFormattedIn(const std::string& path, std::size_t columns, LoadControl& control,
                       std::optional<Encoding> encoding);
Loaded loadPlainIn(const std::string& path, std::size_t columns, LoadControl& control,
                   std::optional<Encoding> encoding);

struct Growth {
    enum class Kind {
        Unchanged,  // nothing the rows show changed
        Append,     // keep the first `keepRows` rows, then append `rows`
        Whole,      // not only grown: format it all again
    };
    Kind kind = Kind::Whole;
    std::size_t keepRows = 0;
    std::string rows;
    Encoding encoding = Encoding::Windows1250;
    FollowPoint follow;
    bool cancelled = false;
};

// What the file gained since `from`, formatted, or as it is when `from` is of the plain view;
// never throws (a failure asks for Whole, whose load reports it). The start and the end of the
// bytes shown are always checked; `checkAll` reads all of them again, which costs as much as the
// file is long, so the caller chooses how seldom. A file that did not grow then is Unchanged
// when its bytes are.
Growth formatGrowth(const std::string& path, const FollowPoint& from, LoadControl& control, bool checkAll = false);

}  // namespace szf
