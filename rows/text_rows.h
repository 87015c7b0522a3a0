#pragma once
// The rows of a read-only text box, as bytes. The box's whole text is every row followed by
// CR LF; rows are counted by those line ends, so a long row that the box wraps stays one row.
//
// The row index is sparse: one mark per block of up to kBlockRows rows, a new block also
// wherever a row starts more than kBlockBytes past its block's start. A row is found from its
// block's mark in at most kBlockBytes of scanning, and a very long row always ends a block, so
// its end is the next mark. Each block also knows its longest row and how many screen lines
// its rows take by the wrap rule at one width, each row alone or as pairs (a text row and its
// underline row), so a box of that width lays out without reading the text again. The index
// costs well under a byte per row, whatever the rows.
//
// Where each rule lives: row_scan.h finds the line feeds; row_index.cpp sets the block marks
// and counts lines as rows are found; row_lines.cpp is the lines of one row or pair, and
// long_row_pieces.cpp those of a very long row on several threads; block_lines.cpp counts a
// block's lines again (another width, or lines put off while filling), side by side;
// row_filling.cpp is append and the cuts; row_indexer.cpp the helper that indexes behind
// append(); text_pages.cpp the pages of the text's room.

#include "platform/encoding.h"
#include "rows/page_warmer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace szf {

class TextRows {
public:
    static constexpr std::size_t kBlockRows = 128;
    static constexpr std::size_t kBlockBytes = 4096;
    // Rows shorter than this may be counted without being measured: a block's longest row is
    // then given as this.
    static constexpr std::uint32_t kUnmeasuredRow = 63;

    // Lengths and screen lines of rows count either bytes (one cell each, as Windows-1250
    // shows them) or UTF-8 characters.
    enum class Cells { Bytes, Utf8Characters };

    struct Block {
        std::size_t firstRow = 0;
        std::size_t offset = 0;              // byte offset of the block's first row
        std::uint32_t longestBytes = 0;      // its longest row, without the line end (saturating;
                                             // short rows may count as kUnmeasuredRow)
        std::uint32_t longestChars = 0;
        // Screen lines at the wrap width of the rows whose lines are known: ended rows, and
        // of a pair only once its underline row has ended too. A pair's lines count once for
        // each of its rows, each in the block that holds the row.
        std::size_t linesBytes = 0;
        std::size_t linesChars = 0;
        // Which of the two counts are not known yet (kBytesUnknown, kCharsUnknown); one not
        // known is counted when asked for.
        std::uint8_t unknown = 0;
    };

    static constexpr std::uint8_t kBytesUnknown = 1;
    static constexpr std::uint8_t kCharsUnknown = 2;

    // Screen lines, cells counted as bytes and as characters.
    struct Lines {
        std::size_t bytes = 0;
        std::size_t chars = 0;
    };

    TextRows();
    ~TextRows();
    TextRows(TextRows&&) noexcept;
    TextRows& operator=(TextRows&&) noexcept;

    void clear();
    // The wrap width whose screen lines the index counts as it goes, and whether the rows are
    // pairs (every even row a text row, the row after it its underline row); kept across
    // clear(). A change counts the lines again, only in blocks where a row may wrap.
    void setWrapWidth(std::size_t columns, bool paired);
    std::size_t wrapWidth() const { return wrapWidth_; }
    bool wrapPaired() const { return wrapPaired_; }
    // Takes a whole text as the box holds it (every row ended by CR LF).
    void setText(std::string text, Encoding encoding);
    // Filling piece by piece, as a formatter writes: reserve() first if the size is roughly
    // known, then append() the bytes in order; each piece is indexed while it is still hot.
    // Where much is reserved, helper threads index the pieces behind append() and bring in the
    // reserved pages ahead of it, so the writer only copies; anything that reads the rows waits
    // for the index first. finishFilling() after the last piece counts the lines of the rows
    // in their character set (given, or as set before) and gives back the pages brought in
    // beyond the text.
    void reserve(std::size_t bytes);
    void append(std::string_view bytes);
    void finishFilling();
    void finishFilling(Encoding encoding);
    // Keeps the first `bytes` bytes only (a failure's path: the index is built again).
    void truncate(std::size_t bytes);
    // Keeps the first `rows` rows only, for appending after them: only the last kept block is
    // indexed again.
    void keepRows(std::size_t rows);
    void setEncoding(Encoding encoding) { encoding_ = encoding; }

    const std::string& text() const { return text_; }
    Encoding encoding() const { return encoding_; }
    bool empty() const { return text_.empty(); }

    std::size_t count() const
    {
        settle();
        return ix_.rows + (ix_.openStart < text_.size() ? 1 : 0);
    }
    // Row i without its line end; empty past the last row.
    std::string_view row(std::size_t i) const;
    // Byte offset where row i starts (the text's size past the last row).
    std::size_t rowStart(std::size_t i) const;

    const std::vector<Block>& blocks() const
    {
        settle();
        return ix_.blocks;
    }
    // The block that holds row i (i < count()).
    std::size_t blockOf(std::size_t i) const;
    // The first row of the block after b (count() after the last one).
    std::size_t blockEnd(std::size_t b) const;
    // The longest row of block b: exact from kUnmeasuredRow bytes on; shorter, it may be given
    // as kUnmeasuredRow (never less than the real length).
    std::size_t blockLongest(std::size_t b, Cells cells) const;
    // Screen lines of block b's rows by the wrap rule at `columns` (a row takes at least one),
    // rows alone or as pairs: counted while filling at the wrap width, else from the bytes.
    std::size_t blockLines(std::size_t b, std::size_t columns, Cells cells, bool paired) const;

private:
    // A row's place and length without its line end, in bytes and in UTF-8 characters.
    struct RowSpan {
        std::size_t begin = 0;
        std::size_t bytes = 0;
        std::size_t chars = 0;
    };
    // An ended text row whose underline row has not ended yet: its lines are not counted.
    struct Waiting {
        bool waits = false;
        RowSpan row;
        std::size_t block = 0;
        bool counted = false;  // its block has its lines already (the index was taken up again)
    };
    // Where the rows end: what indexing the text so far has found.
    struct Index {
        std::vector<Block> blocks;
        std::size_t rows = 0;         // rows ended by a line feed
        std::size_t openStart = 0;    // where the row after the last line feed starts
        std::size_t charsBefore = 0;  // UTF-8 characters before the end of the text
        std::size_t openChars = 0;    // ... before openStart
        Waiting waiting;
        bool defer = false;      // find the rows only; their lines are counted later
        std::uint8_t count = 3;  // which lines to count: kBytesUnknown, kCharsUnknown or both
    };
    static Lines linesOf(const char* data, RowSpan text, const RowSpan* under, std::size_t columns, std::uint8_t count);
    // Indexes data[from, size), the bytes before `from` already in `ix`.
    static void index(Index& ix, const char* data, std::size_t from, std::size_t size, std::size_t width, bool paired);
    // Screen lines of block b's rows, not those of a waiting text row or the open row. Safe to
    // call from several threads at once.
    Lines countBlock(std::size_t b, std::size_t columns, bool paired, std::uint8_t count) const;
    // True when the rows of a block up to row `end` take a line each, as many as `lines` says.
    static bool lineEachRow(const Block& block, std::size_t end, std::size_t columns, bool paired, Lines& lines);
    // Lines of the ended rows [blocks[b].firstRow, end) of block b, which end before byte
    // `stop`; `nextEnded`: the row at `stop` has ended. Reads only those blocks and the bytes,
    // so threads may count blocks side by side, also behind the helper.
    static Lines countRows(const char* data, std::size_t size, const Block* blocks, std::size_t b, std::size_t end,
                           std::size_t stop, bool nextEnded, std::size_t columns, bool paired, std::uint8_t count);
    // The count the rows are shown by, as kBytesUnknown or kCharsUnknown.
    std::uint8_t shownCount() const { return encoding_ == Encoding::Utf8 ? kCharsUnknown : kBytesUnknown; }
    static void storeLines(Block& block, Lines lines, std::uint8_t known);
    // Counts, on every core, the blocks the helper has found while it finds the rest.
    void countBehindIndexer();
    // Counts the lines not known yet of every block, in the character set the rows are in, on
    // several threads where there is much.
    void countBlocks(std::size_t columns, bool paired);
    // What the waiting text row and the open row add to block b.
    Lines edgeLines(std::size_t b, std::size_t columns, bool paired, std::uint8_t which) const;
    // What waits for row `row`, which starts at byte `start`, when indexing takes up again
    // there: the text row before it, its lines counted already.
    Waiting waitingBefore(std::size_t row, std::size_t start, bool paired) const;
    // The row in bytes [begin, stop), less a CR at its end; its characters if `chars`.
    static RowSpan spanAt(const char* data, std::size_t begin, std::size_t stop, bool chars);
    struct Indexer;
    // Waits for the helper that indexes behind append(), and takes its index over.
    void settle() const
    {
        if (indexer_)
            joinIndexer();
    }
    void joinIndexer() const;
    // Stops the helper without waiting for an index that is to be thrown away.
    void dropIndexer();
    // Starts the helper that indexes behind append(); false where none can be had, the rows
    // then indexed as they come.
    bool startIndexer();
    // The pages of the text's room: huge ones asked for, brought in ahead of the writer, and
    // those brought in beyond the text given back once it is in.
    void preferHugePages();
    void startWarming();
    void stopWarming();
    void giveBackWarmedPages();

    std::string text_;
    Encoding encoding_ = Encoding::Windows1250;
    std::size_t wrapWidth_ = 80;
    bool wrapPaired_ = false;
    mutable Index ix_;  // mutable only for settle(), which takes over the helper's
    // The last row found, so reading rows one after another does not scan from the mark.
    mutable std::size_t cursorRow_ = 0;
    mutable std::size_t cursorStart_ = 0;
    mutable std::unique_ptr<Indexer> indexer_;
    // What edgeLines() found last, for one width: the open row can be all of a huge text.
    struct EdgeCache {
        bool valid = false;
        std::size_t columns = 0;
        bool paired = false;
        std::uint8_t known = 0;  // which of the counts below are known
        Lines waiting;  // for the waiting text row's block
        Lines open;     // for the last block
    };
    mutable EdgeCache edge_;
    std::unique_ptr<PageWarmer> warmer_;
};

}  // namespace szf
