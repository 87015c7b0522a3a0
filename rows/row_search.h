#pragma once
// Finding a word in the rows' bytes, in the text's own character set, without decoding the
// text: the word is turned into characters once, and each place it might start is compared
// character by character. Without matching case, letters are folded (the Latin letters of
// both character sets, Hungarian Ő/ő and Ű/ű among them, and basic Greek and Cyrillic). A
// word may also be asked for in its letter-spaced form, one blank after each character, as
// the formatter spaces a span.
//
// A search looks at starting places within a range only, so a long search is done in pieces
// by its caller; a match may run past the range's end.

#include "platform/encoding.h"
#include "rows/text_rows.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace szf {

// The character a Windows-1250 byte stands for.
char32_t windows1250Char(unsigned char byte);
// The lower-case form of a letter; anything else as it is.
char32_t foldCase(char32_t c);

class RowSearch {
public:
    struct Options {
        bool matchCase = false;
        bool spacedToo = false;  // also the form with one blank after each character
    };
    // A match: [begin, end) as byte offsets in the text.
    struct Match {
        std::size_t begin = 0;
        std::size_t end = 0;
        bool operator==(const Match&) const = default;
    };

    // `word` as typed, in UTF-8; line ends in it are dropped.
    RowSearch(std::string_view word, Encoding encoding, Options options);

    // Nothing to find: an empty word, or one with a character the text's set cannot hold.
    bool empty() const { return word_.empty(); }

    // The first match starting in [from, to), and the last one starting in [to, from) going
    // back; `to` and `from` are limited to the text.
    std::optional<Match> findForward(std::string_view text, std::size_t from, std::size_t to) const;
    std::optional<Match> findBackward(std::string_view text, std::size_t from, std::size_t to) const;

private:
    // The end of a match starting at `at`, if there is one.
    std::optional<std::size_t> matchAt(std::string_view text, std::size_t at) const;
    std::optional<std::size_t> matchFrom(std::string_view text, std::size_t at, bool spaced) const;
    char32_t charAt(std::string_view text, std::size_t& at) const;

    Encoding encoding_;
    Options options_;
    std::vector<char32_t> word_;  // folded unless case is to match
    bool startByte_[256] {};      // bytes a match may start with
};

// Where a byte offset of the text lies: its row and the column (cell) within it.
struct TextPlace {
    std::size_t row = 0;
    std::size_t column = 0;
    bool operator==(const TextPlace&) const = default;
};
TextPlace placeOfOffset(const TextRows& rows, std::size_t offset);

}  // namespace szf
