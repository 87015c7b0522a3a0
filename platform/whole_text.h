#pragma once
// Whole-text load and save of a text box's content, and the streaming pieces they are made of.

#include <functional>
#include <string>
#include <string_view>

namespace szf {

// Turns any line break (CR LF, CR, LF) into CR LF and gives a last unbroken line one.
// Works in chunks: a CR at the end of one chunk and an LF at the start of the next are one break.
class LineEndNormalizer {
public:
    void feed(std::string_view in, std::string& out);
    void finish(std::string& out);

private:
    bool afterCr_ = false;
    bool lineOpen_ = false;  // bytes of an unfinished line have been written
};

// Loads the named file as lines, each ended by CR LF. EFOpenError when it cannot be opened
// (a folder cannot); EInOutError when reading fails after that.
std::string loadWholeText(const std::string& fileName);
// The same, handed on in pieces as the file is read, so the caller holds the only copy.
void loadWholeText(const std::string& fileName, const std::function<void(std::string_view)>& sink);

// Writes to a temporary file beside the target and renames it over the target only once
// everything is on disk, so a failure never leaves a truncated file where an old one was.
// Every failure is an EFCreateError naming the target.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(std::string fileName);
    ~AtomicFileWriter();  // without commit(): the temporary file is removed, the target untouched
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    void write(std::string_view bytes);
    void commit();

private:
    [[noreturn]] void fail();
    void discard() noexcept;

    std::string fileName_;
    std::string tempName_;
    int fd_ = -1;
    bool done_ = false;
};

// Replaces the named file with exactly these bytes.
void saveWholeText(const std::string& fileName, std::string_view bytes);

}  // namespace szf
