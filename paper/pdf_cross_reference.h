#pragma once
// The end of a PDF file: the cross-reference table, which gives every object's offset, and the
// trailer, which names the catalog and the document's information.

#include "paper/pdf_objects.h"

namespace szf::print::pdf {

// Once every object is written; flushes the file.
void finishFile(ObjectWriter& file);

}  // namespace szf::print::pdf
