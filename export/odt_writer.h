#pragma once
// The formatted text as an OpenDocument text, written as a stream: the package's parts in the
// order an office suite checks them, `content.xml` compressed while its paragraphs are still
// being made, so the document is never in memory whole. Each input line one paragraph in a
// fixed-pitch font, underlined spans really underlined, spaced spans letter-spaced, every
// blank and tab kept. Plain C++, no Qt, so the command-line tool writes it too.

#include "export/html_export.h"

#include <string>
#include <string_view>

namespace szf::exporting {

// The characters of a run as paragraph text: UTF-8 with &, < and > escaped, blanks that XML
// would fold as <text:s/>, tabs as <text:tab/>, control characters as their visible symbols
// (the web page's), characters XML cannot hold as U+FFFD.
void appendParagraphText(std::string_view text, Encoding encoding, std::string& out);

// Writes the document for a file's bytes to `out`, front to back, never going back: its markup
// formatted, or with `plain` its lines as they are. `title` (UTF-8, or read as the files are)
// is the document's title. False when the progress stopped it; what reached `out` is then
// part of a package. `release` is told of the input read, as the walk tells it.
bool writeOdtPackage(std::string_view input, bool plain, std::string_view title, const ByteSink& out,
                     const LineProgress& progress = {}, const InputRelease& release = {});

}  // namespace szf::exporting
