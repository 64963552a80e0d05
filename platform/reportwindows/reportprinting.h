#pragma once

#include <QString>
#include <QTemporaryDir>
#include <memory>

class QPrinter;

namespace zarn {

namespace pdf {
class GlyphTexts;
}

class ReportPages;
struct ReportTemplate;

// Sets a printer up as the template's page says: paper, orientation,
// one-sided, automatic bin, positions from the paper's edges.
void setUpPrinter(QPrinter &printer, const ReportTemplate &layout);

// Whether the printer's chosen range holds the page (all pages unless a range was chosen).
bool inPrintRange(const QPrinter &printer, int page);

// Whether the printer can print at all: an installed printer, or a file.
// Without a printer Qt falls back to writing a PDF without a file name,
// which would fail to begin.
bool canPrint(const QPrinter &printer);

// A new printer for one print with the choices the user made on `chosen`
// (printer or file, copies, range). Each print gets its own, so that one
// that could not start leaves nothing behind for the next.
std::unique_ptr<QPrinter> printerFor(const QPrinter &chosen, const ReportTemplate &layout);

// A print to a PDF file goes to a file of its own first; finish() writes
// the chosen file from it with its text layer repaired (see pdffile.h).
class PrintToFile final
{
public:
    explicit PrintToFile(QPrinter &printer);
    void finish(const pdf::GlyphTexts &texts);

private:
    QPrinter &m_printer;
    QTemporaryDir m_work;
    QString m_target;
};

// Sends stored pages (a loaded page file) to the printer as they are.
void printStoredPages(const ReportPages &pages, const QPrinter &chosen);

} // namespace zarn
