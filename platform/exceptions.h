#pragma once
// Failure classes of the program. Every failure that reaches the user is one of these;
// the message is what the error dialog shows (before its final full stop).

#include <stdexcept>
#include <string>

namespace szf {

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const noexcept { return message_; }

private:
    std::string message_;
};

// Input/output failure of the text-file routines; the message follows from the code alone.
class EInOutError : public Exception {
public:
    explicit EInOutError(int code);
    int errorCode() const noexcept { return code_; }

private:
    int code_;
};

// A temporary file could not be made; names the folder it was to go in.
class ETemporaryFileError : public EInOutError {
public:
    ETemporaryFileError(int code, std::string folder) : EInOutError(code), folder_(std::move(folder)) {}
    const std::string& folder() const noexcept { return folder_; }

private:
    std::string folder_;
};

class EStreamError : public Exception {
public:
    using Exception::Exception;
};

class EFOpenError : public EStreamError {
public:
    explicit EFOpenError(const std::string& fileName);
};

class EFCreateError : public EStreamError {
public:
    explicit EFCreateError(const std::string& fileName);

protected:
    struct Worded {};
    EFCreateError(Worded, std::string message) : EStreamError(std::move(message)) {}
};

// The file was made, but writing its bytes or getting them onto the disk failed (a full disk, a
// quota, a file size limit, an I/O error): says so and why, where "Unable to create" would
// send the user looking in the wrong place.
class EFWriteError : public EFCreateError {
public:
    EFWriteError(const std::string& fileName, int error);
    int errorCode() const noexcept { return error_; }

private:
    int error_;
};

// A file too large for the memory the program may use, refused before it is read.
class EOutOfMemory : public Exception {
public:
    EOutOfMemory(const std::string& fileName, unsigned long long fileSize);
};

// Input/output codes used by the text-file routines.
namespace io {
inline constexpr int FileNotFound = 2;
inline constexpr int PathNotFound = 3;
inline constexpr int TooManyOpenFiles = 4;
inline constexpr int AccessDenied = 5;
inline constexpr int InvalidHandle = 6;
inline constexpr int InvalidDrive = 15;
inline constexpr int ReadPastEnd = 100;
inline constexpr int DiskFull = 101;
inline constexpr int NotAssigned = 102;
inline constexpr int NotOpen = 103;
inline constexpr int NotOpenForOutput = 105;
inline constexpr int InvalidInput = 106;
}  // namespace io

// The message for an input/output code.
std::string inOutErrorMessage(int code);

// The system's words for an errno value, in English whatever the locale.
std::string systemReason(int error);

// Maps an errno value onto an input/output code. `path` (may be empty) lets a missing
// file be told apart from a missing folder, which POSIX reports alike.
int ioCodeFromErrno(int err, const std::string& path = {});

}  // namespace szf
