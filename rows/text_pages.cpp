#include "rows/text_rows.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <sys/mman.h>
#include <unistd.h>

namespace szf {

namespace {

// Large rows are kept in pages of this size where the system gives them.
constexpr std::uintptr_t kHugePage = 2u << 20;

}  // namespace

void TextRows::preferHugePages()
{
    // Large rows fill fewer, bigger pages: far fewer page faults while they are written. Pages
    // reserved but never written cost no memory.
    const auto begin = (reinterpret_cast<std::uintptr_t>(text_.data()) + kHugePage - 1) & ~(kHugePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(text_.data()) + text_.capacity()) & ~(kHugePage - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void TextRows::startWarming()
{
    if (!warmer_)
        warmer_ = std::make_unique<PageWarmer>();
    warmer_->start(text_.data(), text_.capacity());
    warmer_->advance(text_.size());
}

void TextRows::stopWarming()
{
    if (warmer_)
        warmer_->stop();
}

void TextRows::giveBackWarmedPages()
{
    if (!warmer_ || !warmer_->running())
        return;
    warmer_->stop();
    // Pages brought in beyond the text's end (and its terminating zero) go back: those the
    // helpers brought in, and the rest of the huge page the writer ended in, which its own
    // first touch brought in whole where the helpers had not got to it first.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(text_.data());
    const auto used = (start + text_.size() + 1 + page - 1) & ~(page - 1);
    const auto reserved = (start + text_.capacity() + 1) & ~(page - 1);
    const auto warmed = std::min(std::max(start + warmer_->reached(), (used + kHugePage - 1) & ~(kHugePage - 1)), reserved);
    if (warmed > used)
        ::madvise(reinterpret_cast<void*>(used), warmed - used, MADV_DONTNEED);
}

}  // namespace szf
