#pragma once

#include <QString>

class QPrinter;

namespace zarn {

// Why the print system will not take a job for the printer named `name`
// now, in the user's words: the print system is not running, or the
// printer is unknown, stopped or refuses jobs. Empty when it will, and
// where the system cannot be asked.
QString printerRefusal(const QString &name);

// Raises Error when the printer chosen on `printer` (not a file) cannot
// take a job now; also when the print system stopped after it was chosen.
void checkPrinterReady(const QPrinter &printer);
// Raises Error for a print that could not begin (`began` false) or that
// the printer gave up or refused (its state after the end).
void checkPrinted(const QPrinter &printer, bool began);

} // namespace zarn
