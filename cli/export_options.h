#pragma once
// The command line's output formats and output character set. Text (the rows), HTML and ODT
// are written here, without Qt; PDF needs Qt Gui and is made by szovegformazo-export, a
// sibling program this one hands over to, so the text path never loads Qt.

#include "formatter/markup_formatter.h"

#include <optional>
#include <string>

namespace szf::cli {

enum class Format { Text, Html, Odt, Pdf };
enum class RowEncoding {
    Automatic,  // UTF-8 on a terminal whose locale is UTF-8, else as the input
    Utf8,
    Input,      // the input's own bytes
};

struct ExportOptions {
    Format format = Format::Text;
    RowEncoding encoding = RowEncoding::Automatic;
};

// The option lines of --help.
extern const char* const kExportUsage;

// Takes argv[i] (and, for --to, the value after it, moving i on) when it is one of these
// options. False when it is none of them; `error` is set when it is one with a bad value.
bool takeExportOption(int argc, char** argv, int& i, ExportOptions& options, std::string& error);

// A usage error of the whole command line, once it is parsed: a binary format to a terminal.
std::optional<std::string> checkExportTarget(const ExportOptions& options, bool toStandardOutput);

// Whether the text rows are to be written in UTF-8.
bool rowsInUtf8(const ExportOptions& options, bool toStandardOutput);

struct Input {
    std::string name;          // "-": standard input
    bool standardInputClosed;  // it was closed when the program started
    std::optional<Encoding> encoding = {};  // forced by --encoding; none: told from the bytes
};

// The formatted rows (or with `plain` the plain view) in UTF-8, whatever the input's
// character set.
void writeUtf8Rows(const Input& input, bool plain, const ByteSink& out);

// The web page of the input.
void writeHtmlPage(const Input& input, bool plain, const ByteSink& out);

// The OpenDocument text of the input, streamed: into a pipe too, no temporary file.
void writeOdtDocument(const Input& input, bool plain, const ByteSink& out);

// Hands the PDF over to szovegformazo-export; returns only when that fails
// (with the exit status to end with, the reason said on standard error). The helper is looked
// for only beside this program (as /proc/self/exe says, or `argv0` when that is absolute) and
// at the place it is installed in, never in the current folder or PATH.
int runGuiExport(const Input& input, bool plain, const std::string& output,
                 bool standardOutputClosed, const char* argv0);

}  // namespace szf::cli
