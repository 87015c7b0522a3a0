/*
 * Words the messages of the failure classes and translates errno values into input/output codes.
 * The texts are put together when the exception is constructed, so what() only hands back a stored
 * string. A system error can travel from errno through ioCodeFromErrno to EInOutError, whose
 * message comes from inOutErrorMessage.
 */
#include "exceptions.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace szf {

std::string inOutErrorMessage(int code)
{
    switch (code) {
    case io::FileNotFound: return "File not found";
    case io::PathNotFound: return "Invalid filename";
    case io::TooManyOpenFiles: return "Too many open files";
    case io::AccessDenied: return "Access denied";
    case io::InvalidHandle: return "Invalid file handle";
    case io::InvalidDrive: return "Invalid drive specified";
    case io::ReadPastEnd: return "Read past end of file";
    case io::DiskFull: return "Disk Full";
    case io::NotAssigned: return "File not assigned";
    case io::NotOpen: return "File not open";
    case io::NotOpenForOutput: return "File not open for output";
    case io::InvalidInput: return "Invalid input";
    default: break;
    }
    // Pads to at least three digits, so 22 reads "022" and 1005 stays "1005"; the buffer has room
    // for the longest int with its sign.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%03d", code);
    return std::string("Unknown Run-Time error : ") + digits;
}

EInOutError::EInOutError(int code) : Exception(inOutErrorMessage(code)), code_(code) {}

EFOpenError::EFOpenError(const std::string& fileName)
    : EStreamError("Unable to open file \"" + fileName + "\"")
{
}

EFCreateError::EFCreateError(const std::string& fileName)
    : EStreamError("Unable to create file \"" + fileName + "\"")
{
}

// In English whatever the locale, as every other failure message is.
std::string systemReason(int error)
{
    // Gives the untranslated text, and null for a number the library does not know.
    if (const char* text = ::strerrordesc_np(error))
        return text;
    return "Unknown error " + std::to_string(error);
}

// The Worded tag selects the constructor that takes a finished message; the public one would put
// "Unable to create file" around it. Handlers for EFCreateError catch this class too.
EFWriteError::EFWriteError(const std::string& fileName, int error)
    : EFCreateError(Worded {}, "Unable to write file \"" + fileName + "\": " + systemReason(error)), error_(error)
{
}

EOutOfMemory::EOutOfMemory(const std::string& fileName, unsigned long long fileSize)
    : Exception("Out of memory: the file \"" + fileName + "\" (" + std::to_string(fileSize) +
                " bytes) is too large to be shown")
{
}

namespace {
bool parentExists(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return true;  // relative to the working directory, which exists
    // For "/x" the part before the slash is empty, so the root is named outright.
    const std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
    struct stat st {};
    // A parent that cannot be examined, for whatever reason, counts as absent.
    return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
}  // namespace

int ioCodeFromErrno(int err, const std::string& path)
{
    switch (err) {
    // With an empty path there is no folder to look at, so the file itself is taken to be missing.
    case ENOENT: return path.empty() || parentExists(path) ? io::FileNotFound : io::PathNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return io::PathNotFound;
    case EMFILE:
    case ENFILE: return io::TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY: return io::AccessDenied;
    case EBADF: return io::InvalidHandle;
    case ENOSPC:
    case EDQUOT: return io::DiskFull;
    default: break;
    }
    // Anything else keeps its own number, moved clear of the codes that have a meaning
    // of their own (EIO is 5, which would read as "Access denied").
    switch (err) {
    // These are the values of the io constants, so keep the two lists in step. EIO becomes 1005
    // and reads "Unknown Run-Time error : 1005".
    case 2: case 3: case 4: case 5: case 6: case 15:
    case 100: case 101: case 102: case 103: case 105: case 106:
        return 1000 + err;
    default:
        return err;
    }
}

}  // namespace szf
