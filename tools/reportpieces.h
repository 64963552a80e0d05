#pragma once

#include "platform/reporting/reportpages.h"
#include "platform/reporting/reporttemplate.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace zarn::tools {

// Writes the pages [from, to] of a laid-out report as PDF files of at most
// kPagesPerPiece pages, each with the record of its glyphs beside it. A
// piece is complete on disk once its last page is written, and the next one
// starts with a writer of its own: neither Qt's writer nor the process that
// joins the pieces ever holds more than one piece's pages, however long the
// report is.
class ReportPieces final
{
public:
    static constexpr int kPagesPerPiece = 2000;

    ReportPieces(const ReportTemplate &layout, QString prefix, int from, int to);
    ~ReportPieces();
    ReportPieces(const ReportPieces &) = delete;
    ReportPieces &operator=(const ReportPieces &) = delete;

    // The files of the pieces of pages [from, to], in page order; each has
    // its record of glyphs beside it (pdf::glyphsPathOf).
    static QStringList paths(const QString &prefix, int from, int to);

    // Writes `page` (one of [from, to], in order). A failure is kept and
    // every later call does nothing.
    void page(const ReportPages &pages, int page);
    // Completes the last piece; false on failure.
    bool finish();
    bool failed() const { return !m_failure.isEmpty(); }
    // Why writing failed, in the user's words.
    const QString &failure() const { return m_failure; }
    int written() const { return m_written; }

private:
    struct Piece;

    void start(int index);
    void complete();

    const ReportTemplate &m_layout;
    QString m_prefix;
    int m_from = 1;
    int m_to = 1;
    int m_written = 0;
    QString m_failure;
    std::unique_ptr<Piece> m_piece;
};

} // namespace zarn::tools
