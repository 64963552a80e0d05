/*
 * Turns a template and a dataset into placed bands, page by page. run() walks the rows and calls
 * place() for each band; place() starts a new page through newPage() when the band does not fit
 * below m_position, and valuesOf() gathers the texts stored with each placed band. The static
 * pageCount() repeats the same fitting arithmetic on band heights alone to predict the page total.
 */
#include "platform/reporting/reportlayout.h"

#include "platform/db/fieldtext.h"

#include <QDate>

namespace zarn {

ReportLayout::ReportLayout(const ReportTemplate &layout, ReportDataSource &source, ReportPages &pages)
    : m_layout(layout), m_source(source), m_pages(pages)
{
}

QStringList ReportLayout::valuesOf(const ReportBand &band) const
{
    QStringList values;
    // A page nobody paints holds empty texts, one for each value.
    const bool painted = !pageWanted || pageWanted(m_page);
    for (const ReportElement &e : band.elements) {
        if (!painted) {
            if (e.kind == ReportElement::Kind::DataText || e.kind == ReportElement::Kind::SystemData)
                values << QString();
        } else if (e.kind == ReportElement::Kind::DataText) {
            values << (m_hasRows ? m_source.text(e.field) : QString());
        } else if (e.kind == ReportElement::Kind::SystemData) {
            switch (e.system) {
            case ReportElement::SystemValue::Date:
                values << m_date;
                break;
            case ReportElement::SystemValue::PageNumber:
                values << QString::number(m_page);
                break;
            case ReportElement::SystemValue::RecordCount:
                values << QString::number(m_source.recordCount());
                break;
            }
        }
    }
    return values;
}

void ReportLayout::newPage()
{
    // The previous page is reported complete before the next one begins, so the caller may output
    // and drop it. A page number of 0 means no page exists yet.
    if (m_page > 0 && pageCompleted)
        pageCompleted(m_page);
    ++m_page;
    m_pages.beginPage();
    m_position = m_layout.topMargin;
    // The header repeats only from page 2 on, because on the first page run() places it itself
    // after the title.
    if (m_page > 1 && m_header >= 0) {
        const ReportBand &header = m_layout.bands[size_t(m_header)];
        m_pages.place(m_header, m_position, valuesOf(header));
        m_position += header.placedHeight();
    }
}

void ReportLayout::place(int band)
{
    const ReportBand &b = m_layout.bands[size_t(band)];
    // Example: with bodyEnd() at 1900, the position at 1850 and a band 60 high, only 50 remain, so
    // the band goes to a new page.
    if (m_page == 0 || m_layout.bodyEnd() - m_position < b.placedHeight())
        newPage();
    m_pages.place(band, m_position, valuesOf(b));
    m_position += b.placedHeight();
}

int ReportLayout::pageCount(const ReportTemplate &layout, qint64 rows)
{
    auto heightOf = [&layout](ReportBand::Type type) {
        const ReportBand *band = layout.band(type);
        return band ? band->placedHeight() : 0;
    };
    const int header = rows > 0 ? heightOf(ReportBand::Type::ColumnHeader) : 0;
    const int detail = heightOf(ReportBand::Type::Detail);
    int pages = 0;
    int position = 0;
    auto newPage = [&] {
        ++pages;
        position = layout.topMargin + (pages > 1 ? header : 0);
    };
    auto place = [&](int height) {
        if (pages == 0 || layout.bodyEnd() - position < height)
            newPage();
        position += height;
    };
    if (layout.band(ReportBand::Type::Title))
        place(heightOf(ReportBand::Type::Title));
    if (rows > 0) {
        if (header > 0)
            place(header);
        while (rows > 0) {
            // Places as many rows as fit at once instead of one by one. With bodyEnd() at 1900,
            // the position at 400 and a detail height of 50, 1500 / 50 gives 30 rows. A full page
            // gives 0 and starts another.
            const qint64 fit = std::min<qint64>(rows, (layout.bodyEnd() - position) / detail);
            if (fit <= 0) {
                newPage();
                continue;
            }
            position += int(fit) * detail;
            rows -= fit;
        }
    } else {
        // Without rows, run() still places one empty detail band, and this mirrors it.
        place(detail);
    }
    if (layout.band(ReportBand::Type::Summary))
        place(heightOf(ReportBand::Type::Summary));
    return pages;
}

bool ReportLayout::run()
{
    // Taken once per run, so every page shows the same date.
    m_date = fieldtext::locale().toString(QDate::currentDate(), QLocale::ShortFormat);
    m_hasRows = m_source.first();
    const int title = m_layout.bandIndex(ReportBand::Type::Title);
    const int detail = m_layout.bandIndex(ReportBand::Type::Detail);
    const int summary = m_layout.bandIndex(ReportBand::Type::Summary);
    // The column header repeats on further pages only when there are rows.
    m_header = m_hasRows ? m_layout.bandIndex(ReportBand::Type::ColumnHeader) : -1;

    if (title >= 0)
        place(title);
    if (m_hasRows) {
        if (m_header >= 0)
            place(m_header);
        // At least 1, so the division never uses zero. Example: 3 of 12 rows done gives 25
        // percent.
        const int total = std::max(m_source.recordCount(), 1);
        int done = 0;
        while (!m_source.eof()) {
            // Messages are handled before the cancel check, so a Cancel click processed here stops
            // this very row.
            if (beforeRow)
                beforeRow();
            // Returning here skips the final pageCompleted(), so the page under construction is
            // not reported.
            if (cancelled && cancelled())
                return false;
            place(detail);
            m_source.next();
            ++done;
            if (progress)
                progress(int(qint64(done) * 100 / total));
        }
    } else {
        if (cancelled && cancelled())
            return false;
        place(detail); // one empty ruled row
    }
    if (summary >= 0)
        place(summary);
    // No newPage() ever follows the last page, so it is reported here.
    if (pageCompleted)
        pageCompleted(m_page);
    return true;
}

} // namespace zarn
