/*
 * Splits a report's pages [from, to] into PDF files of kPagesPerPiece pages each. page opens a
 * piece only when one is needed and completes the previous piece when a page falls into a new one.
 * complete ends the output, commits the file and writes its glyph record beside it. A failure is
 * kept in m_failure, after which page does nothing.
 */
#include "tools/reportpieces.h"

#include "data/owner.h"
#include "platform/db/errors.h"
#include "platform/db/fileerrortext.h"
#include "platform/reporting/pagedoutput.h"
#include "platform/reporting/pdffile.h"

#include <QPageLayout>
#include <QPdfWriter>
#include <QSaveFile>

namespace zarn::tools {

namespace {

// PDF output at a resolution whose page coordinates stay small.
constexpr int kPdfResolution = 600;

int pieceOf(int from, int page)
{
    // Counting from page 5, page 2004 is in piece 0 and page 2005 starts piece 1.
    return (page - from) / ReportPieces::kPagesPerPiece;
}

QString piecePath(const QString &prefix, int piece)
{
    // Pieces are numbered from 1 in file names: piece 0 of prefix out becomes out-1.pdf.
    return QStringLiteral("%1-%2.pdf").arg(prefix).arg(piece + 1);
}

} // namespace

// One file being written: Qt's writer and the report's painting on it.
struct ReportPieces::Piece
{
    Piece(const ReportTemplate &layout, const QString &path)
        : file(path), writer(&file), output(writer, kPdfResolution, layout)
    {
        writer.setResolution(kPdfResolution);
        const ReportPageSetup &setup = layout.pageSetup;
        writer.setPageLayout(QPageLayout(QPageSize(setup.paper), setup.orientation, QMarginsF()));
        writer.setCreator(QStringLiteral("zarn"));
        writer.setTitle(ownerName());
    }

    CheckedSaveFile file;
    QPdfWriter writer;
    PagedReportOutput output;
    int index = 0;
};

ReportPieces::ReportPieces(const ReportTemplate &layout, QString prefix, int from, int to)
    : m_layout(layout), m_prefix(std::move(prefix)), m_from(from), m_to(to)
{
}

ReportPieces::~ReportPieces() = default;

QStringList ReportPieces::paths(const QString &prefix, int from, int to)
{
    QStringList paths;
    for (int piece = 0; piece <= pieceOf(from, to); ++piece)
        paths << piecePath(prefix, piece);
    return paths;
}

void ReportPieces::page(const ReportPages &pages, int page)
{
    const int index = pieceOf(m_from, page);
    // A page from another piece completes the current one first, so at most one piece is open at a
    // time.
    if (!failed() && m_piece && m_piece->index != index)
        complete();
    if (!failed() && !m_piece)
        start(index);
    if (failed())
        return;
    m_piece->output.page(pages, page);
    ++m_written;
}

bool ReportPieces::finish()
{
    if (!failed() && !m_piece && m_written == 0)
        start(0); // the file of a report without pages has an empty one
    if (m_piece)
        complete();
    return !failed();
}

void ReportPieces::start(int index)
{
    m_piece = std::make_unique<Piece>(m_layout, piecePath(m_prefix, index));
    m_piece->index = index;
    try {
        m_piece->file.openOrThrow();
    } catch (const zarn::Error &) {
        // If the open or the begin fails, the reason is recorded and the piece is dropped, leaving
        // m_piece null while failed() holds.
        m_failure = m_piece->file.reason();
        m_piece.reset();
        return;
    }
    if (!m_piece->output.begin()) {
        m_failure = m_piece->file.reason();
        m_piece.reset();
    }
}

void ReportPieces::complete()
{
    // Moved out first, so m_piece is empty even when the commit fails.
    const std::unique_ptr<Piece> piece = std::move(m_piece);
    piece->output.end();
    try {
        piece->file.commitOrThrow();
    } catch (const zarn::Error &) {
        m_failure = piece->file.reason();
        return;
    }
    // The glyphs' characters go beside the piece, for the join.
    QSaveFile glyphs(pdf::glyphsPathOf(piece->file.fileName()));
    // No glyph record is written when the PDF failed to commit; a failure here is reported through
    // fileErrorText(0).
    if (!glyphs.open(QIODevice::WriteOnly) || glyphs.write(piece->output.glyphTexts().save()) < 0 || !glyphs.commit())
        m_failure = fileErrorText(0);
}

} // namespace zarn::tools
