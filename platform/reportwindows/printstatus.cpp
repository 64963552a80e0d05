/*
 * Turns the print system's view of a printer into user messages and errors. printerRefusal asks
 * CUPS, when built with it, for the named destination and words why it would not take a job.
 * checkPrinterReady applies that check before printing to a chosen native printer. checkPrinted
 * raises Error when a print could not begin or ended in an error or aborted state. printerShown
 * names the print target in those messages.
 */
#include "platform/reportwindows/printstatus.h"

#include "platform/db/errors.h"

#include <QPrinter>
#ifdef ZARN_HAVE_CUPS
#include <cups/cups.h>
#endif

namespace zarn {

namespace {

// Names the target for a message: the output file for PDF, otherwise the printer name, or a fixed
// wording for the default printer when the name is empty.
QString printerShown(const QPrinter &printer)
{
    if (printer.outputFormat() == QPrinter::PdfFormat)
        return printer.outputFileName();
    return printer.printerName().isEmpty() ? QStringLiteral("默认打印机") : printer.printerName();
}

} // namespace

QString printerRefusal(const QString &name)
{
#ifdef ZARN_HAVE_CUPS
    const QByteArray local = name.toLocal8Bit();
    // An empty name passes null, so CUPS looks up the default destination instead.
    cups_dest_t *dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, local.isEmpty() ? nullptr : local.constData(), nullptr);
    if (!dest) {
        // Not found, or no scheduler to ask.
        http_t *scheduler = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 5000, nullptr);
        // Connecting to the scheduler tells a print system that is not running apart from a
        // printer that is missing. The connection is only a probe and is closed at once.
        if (!scheduler)
            return QStringLiteral("无法打印：打印系统没有运行");
        httpClose(scheduler);
        return name.isEmpty() ? QStringLiteral("无法打印：没有默认打印机")
                              : QStringLiteral("无法打印：找不到打印机 %1").arg(name);
    }
    const QString shown = QString::fromLocal8Bit(dest->name);
    auto option = [dest](const char *key) {
        const char *value = cupsGetOption(key, dest->num_options, dest->options);
        return QByteArray(value ? value : "");
    };
    QString refusal;
    // A missing option reads as empty, so neither test refuses. Printer-state 5 is the IPP stopped
    // state.
    if (option("printer-state") == "5")
        refusal = QStringLiteral("无法打印：打印机 %1 已停止").arg(shown);
    else if (option("printer-is-accepting-jobs") == "false")
        refusal = QStringLiteral("无法打印：打印机 %1 不接受打印任务").arg(shown);
    // The destination is freed only after its name has been copied into shown and its options
    // read.
    cupsFreeDests(1, dest);
    return refusal;
#else
    Q_UNUSED(name);
    return {};
#endif
}

void checkPrinterReady(const QPrinter &printer)
{
    // Without a printer chosen (none installed) there is nothing to ask.
    if (printer.outputFormat() != QPrinter::NativeFormat || printer.printerName().isEmpty())
        return;
    // Only a native-format job with a named printer reaches CUPS here.
    const QString refusal = printerRefusal(printer.printerName());
    if (!refusal.isEmpty())
        throw Error(refusal);
}

void checkPrinted(const QPrinter &printer, bool began)
{
    if (!began)
        throw Error(QStringLiteral("无法开始打印到 %1").arg(printerShown(printer)));
    // Also called after end with began true, so that only the printer's final state is tested.
    if (printer.printerState() == QPrinter::Error || printer.printerState() == QPrinter::Aborted)
        throw Error(QStringLiteral("打印失败：%1 没有接受打印任务").arg(printerShown(printer)));
}

} // namespace zarn
