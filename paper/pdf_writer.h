#pragma once
// The printed pages written straight as a PDF file: one text string per line on the page's grid,
// the box's font embedded as a subset with a map back to the characters, and the pages built and
// compressed on several threads while they are written out in order.

#include "paper/page_layout.h"

#include "platform/atomic_save.h"

#include <QPageLayout>
#include <QString>

namespace szf::print {

enum class Written {
    Done,
    Stopped,    // the progress asked to stop; what was written is to be dropped
    Unsuitable, // the font is not a TrueType font this writer can embed; nothing was written
};

// Writes the document's pages laid out as paint() lays them out on a PDF writer with `layout`
// (and `resolution` pixels an inch), through `out`, which is not committed here. Failures of
// writing are thrown as `out` throws them. The pages are built on as many threads as the
// process has cores, or on this one where no thread can be had; the file is the same.
Written writePdf(AtomicFileWriter& out, const Document& document, const QPageLayout& layout, int resolution,
                 const QString& creator, const Progress& progress = {});

}  // namespace szf::print
