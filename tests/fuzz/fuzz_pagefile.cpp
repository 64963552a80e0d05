// The page-file loader on arbitrary files. The checksum is recomputed over
// the mutated body, as someone crafting a file would, so that mutations reach
// every check behind it; whatever loads is painted.
#include "platform/db/errors.h"
#include "platform/reporting/reportpages.h"
#include "platform/reporting/reportpainter.h"
#include "tests/fuzz/fuzzsupport.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QPainter>
#include <algorithm>

using namespace zarn;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::startGuiApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    constexpr qsizetype kHashBytes = 20;
    QByteArray file = fuzz::bytes(data, size);
    if (file.size() >= kHashBytes) {
        file.chop(kHashBytes);
        file.append(QCryptographicHash::hash(file, QCryptographicHash::Sha1));
    }
    QBuffer buffer(&file);
    buffer.open(QIODevice::ReadOnly);
    std::optional<ReportPages> pages;
    try {
        pages.emplace(ReportPages::load(buffer));
    } catch (const Error &) {
        return 0; // refused with a message: what the preview shows
    }
    // One dot per millimetre keeps painting cheap while every element is
    // still measured, shaped and placed.
    QImage sheet(320, 320, QImage::Format_RGB32);
    ReportPainter painter(pages->layout());
    for (int page = 1; page <= std::min(pages->pageCount(), 3); ++page) {
        sheet.fill(Qt::white);
        QPainter device(&sheet);
        ReportPainter::setUpPainter(device, 25.4);
        painter.paint(device, *pages, page);
    }
    return 0;
}
