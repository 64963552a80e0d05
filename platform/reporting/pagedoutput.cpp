/*
 * Paints the wanted report pages onto a paged device through one QPainter, which begin() opens and
 * end() closes. page() is called for every laid-out page and skips the ones not wanted.
 */
#include "platform/reporting/pagedoutput.h"

#include <QPagedPaintDevice>

namespace zarn {

PagedReportOutput::PagedReportOutput(QPagedPaintDevice &device, double dotsPerInch, const ReportTemplate &layout,
                                     std::function<bool(int)> wanted)
    : m_device(device), m_dotsPerInch(dotsPerInch), m_wanted(std::move(wanted)), m_pagePainter(layout)
{
    m_pagePainter.recordGlyphs(&m_glyphTexts);
}

bool PagedReportOutput::begin()
{
    return m_painter.begin(&m_device);
}

void PagedReportOutput::page(const ReportPages &pages, int page)
{
    if (!wants(page))
        return;
    // The device starts on its first sheet, so only the pages written after it open a new one.
    if (m_written++ > 0)
        m_device.newPage();
    // Only written pages are counted, so the record's page numbers match the sheets in the output.
    m_glyphTexts.beginPage();
    ReportPainter::setUpPainter(m_painter, m_dotsPerInch);
    m_pagePainter.paint(m_painter, pages, page);
}

void PagedReportOutput::end()
{
    m_painter.end();
}

} // namespace zarn
