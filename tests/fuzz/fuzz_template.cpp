// The report template reader on arbitrary descriptions; a template that
// loads is laid out on a page (every band once, each dynamic element with a
// value), painted, and saved and loaded as a page file.
#include "platform/db/errors.h"
#include "platform/reporting/reportpages.h"
#include "platform/reporting/reportpainter.h"
#include "tests/fuzz/fuzzsupport.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <memory>

using namespace zarn;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::startGuiApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::shared_ptr<const ReportTemplate> layout;
    try {
        layout = std::make_shared<const ReportTemplate>(ReportTemplate::fromJson(fuzz::bytes(data, size)));
    } catch (const Error &) {
        return 0; // refused with a message
    }
    ReportPages pages(layout);
    pages.beginPage();
    int top = layout->topMargin;
    for (size_t band = 0; band < layout->bands.size(); ++band) {
        QStringList values;
        for (int i = 0; i < layout->bands[band].dynamicCount(); ++i)
            values.append(QStringLiteral("记-0001 12,345.6789"));
        pages.place(int(band), top, values);
        top += layout->bands[band].placedHeight();
    }
    QImage sheet(320, 320, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    {
        QPainter device(&sheet);
        ReportPainter::setUpPainter(device, 25.4);
        ReportPainter(*layout).paint(device, pages, 1);
    }
    QByteArray file;
    {
        QBuffer out(&file);
        out.open(QIODevice::WriteOnly);
        pages.save(out);
    }
    QBuffer in(&file);
    in.open(QIODevice::ReadOnly);
    const ReportPages loaded = ReportPages::load(in); // what was saved must load
    if (loaded.pageCount() != 1)
        fuzz::fail("a saved page file loads with another page count");
    return 0;
}
