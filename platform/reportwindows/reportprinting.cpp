/*
 * Prepares printers and sends stored pages to them. printerFor copies the user's choices onto a
 * new high-resolution printer, then applies the template's page setup through setUpPrinter.
 * printStoredPages checks that the printer is ready, then writes every page through
 * PagedReportOutput, with inPrintRange deciding which pages are printed. It checks the printer's
 * state after begin and after end. PrintToFile sends a PDF print into a temporary folder first,
 * and finish writes the chosen file from it.
 */
#include "platform/reportwindows/reportprinting.h"

#include "platform/reporting/pagedoutput.h"
#include "platform/reportwindows/printstatus.h"
#include "platform/reporting/reportpages.h"

#include <QPrinter>
#include <QPrinterInfo>

namespace zarn {

void setUpPrinter(QPrinter &printer, const ReportTemplate &layout)
{
    const ReportPageSetup &setup = layout.pageSetup;
    printer.setPageSize(QPageSize(setup.paper));
    printer.setPageOrientation(setup.orientation);
    printer.setDuplex(setup.duplex ? QPrinter::DuplexAuto : QPrinter::DuplexNone);
    // Without an automatic bin, the paper source is left as it was.
    if (setup.automaticBin)
        printer.setPaperSource(QPrinter::Auto);
    printer.setFullPage(true); // positions from the paper's edges
}

PrintToFile::PrintToFile(QPrinter &printer)
    : m_printer(printer)
{
    if (printer.outputFormat() == QPrinter::PdfFormat) {
        m_target = printer.outputFileName();
        // Keeps the real target and points the printer into the temporary folder, which lives as
        // long as this object.
        printer.setOutputFileName(m_work.filePath(QStringLiteral("print.pdf")));
    }
}

void PrintToFile::finish(const pdf::GlyphTexts &texts)
{
    // Only a PDF print has a target; a native print needs nothing more here.
    if (!m_target.isEmpty())
        pdf::writeRepaired({m_printer.outputFileName()}, {texts}, m_target);
}

bool inPrintRange(const QPrinter &printer, int page)
{
    // A range whose from page is 0 or less counts as no range, so every page prints. With pages 3
    // to 5 chosen, page 2 is false and page 4 is true.
    if (printer.printRange() != QPrinter::PageRange || printer.fromPage() <= 0)
        return true;
    return page >= printer.fromPage() && page <= printer.toPage();
}

bool canPrint(const QPrinter &printer)
{
    if (printer.outputFormat() == QPrinter::PdfFormat)
        return !printer.outputFileName().isEmpty();
    // A native print needs at least one installed printer.
    return !QPrinterInfo::availablePrinters().isEmpty();
}

std::unique_ptr<QPrinter> printerFor(const QPrinter &chosen, const ReportTemplate &layout)
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    if (chosen.outputFormat() == QPrinter::NativeFormat) {
        printer->setOutputFormat(QPrinter::NativeFormat);
        // Only a native print carries the printer name over.
        printer->setPrinterName(chosen.printerName());
    }
    // In Qt, a non-empty output file name switches the new printer to PDF output.
    printer->setOutputFileName(chosen.outputFileName());
    printer->setCopyCount(chosen.copyCount());
    printer->setCollateCopies(chosen.collateCopies());
    printer->setPrintRange(chosen.printRange());
    printer->setFromTo(chosen.fromPage(), chosen.toPage());
    printer->setDocName(chosen.docName());
    // The page setup comes last, so the template's paper and orientation win over anything copied.
    setUpPrinter(*printer, layout);
    return printer;
}

void printStoredPages(const ReportPages &pages, const QPrinter &chosen)
{
    checkPrinterReady(chosen);
    if (!canPrint(chosen))
        return;
    const std::unique_ptr<QPrinter> printer = printerFor(chosen, pages.layout());
    PrintToFile file(*printer);
    PagedReportOutput output(*printer, printer->resolution(), pages.layout(),
                             [&printer](int page) { return inPrintRange(*printer, page); });
    // Begin is checked before any page is drawn. After end the state is checked again, and only
    // then is the PDF written to its target.
    checkPrinted(*printer, output.begin());
    for (int page = 1; page <= pages.pageCount(); ++page)
        output.page(pages, page);
    output.end();
    checkPrinted(*printer, true);
    file.finish(output.glyphTexts());
}

} // namespace zarn
