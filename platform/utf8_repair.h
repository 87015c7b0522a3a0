#pragma once
// Output that is promised to be UTF-8 stays UTF-8 whatever came in: a byte that is no part of a
// well-formed UTF-8 character (a Windows-1250 line in a stream judged UTF-8 from its start, a
// file forced to be read as UTF-8) is read as the Windows-1250 character it would be there.
// Works in pieces: a character cut between two pieces is whole in the output.

#include <string>
#include <string_view>

namespace szf {

class Utf8Repair {
public:
    void feed(std::string_view in, std::string& out);
    // The bytes of a character the input ended inside.
    void finish(std::string& out);

private:
    std::string pending_;  // the start of a character the last piece ended inside
};

}  // namespace szf
