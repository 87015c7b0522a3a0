#pragma once
// How the chunked formatter reads its input: by offset from the file's descriptor, so that
// every worker reads its own part without sharing a position.

#include "platform/text_file.h"

#include <cstddef>
#include <sys/types.h>
#include <vector>

namespace szf::parallel {

constexpr unsigned char kSub = TextFile::kEndOfInput;

// Reads [at, at + n); fewer bytes only where the file ends. A failed read throws EInOutError.
std::size_t readFully(int fd, char* into, std::size_t n, off_t at);

// A buffer of the calling thread's own, kept from one chunk to the next: a fresh one for
// every chunk would cost new pages each time.
std::vector<char>& scratch();

}  // namespace szf::parallel
