// The field text rules on arbitrary texts: what an editor, the entry page or
// a stored date gives the fields. The first byte chooses the regional form;
// whatever is accepted is formatted back and must read back as itself.
#include "platform/db/fieldtext.h"
#include "tests/fuzz/fuzzsupport.h"

#include <QLocale>
#include <array>

using namespace zarn;

namespace {

const std::array<QLocale, 5> &locales()
{
    static const std::array<QLocale, 5> all = {
        QLocale::c(),
        QLocale(QLocale::Chinese, QLocale::China),
        QLocale(QLocale::English, QLocale::UnitedStates),
        QLocale(QLocale::German, QLocale::Germany), // decimal comma
        QLocale(QLocale::French, QLocale::France),  // blank as group separator
    };
    return all;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QLocale &locale = locales()[data[0] % locales().size()];
    const QByteArray raw = fuzz::bytes(data + 1, size - 1);
    const QString text = QString::fromUtf8(raw);

    if (const auto scaled = fieldtext::parseDecimal(text, locale)) {
        if (fieldtext::parseDecimal(fieldtext::formatDecimal(*scaled, locale), locale) != scaled)
            fuzz::fail("a decimal does not read back as itself");
        const QString storage = fieldtext::decimalToStorageText(*scaled);
        if (fieldtext::parseDecimal(storage, QLocale::c()) != scaled)
            fuzz::fail("a decimal's stored text does not read back as itself");
        const double amount = double(*scaled) / double(fieldtext::kDecimalScale);
        fieldtext::formatCurrency(amount, locale);
        fieldtext::formatCurrencyEdit(amount, locale);
    }
    if (const auto integer = fieldtext::parseInteger(text)) {
        if (fieldtext::parseInteger(QString::number(*integer)) != integer)
            fuzz::fail("an integer does not read back as itself");
    }
    if (const auto key = fieldtext::parseDateTime(text, locale)) {
        fieldtext::formatDateTime(*key, locale);
        const QByteArray stored = fieldtext::dateToStorageText(*key).toUtf8();
        if (fieldtext::parseStorageDate(stored.constData(), int(stored.size())) != key)
            fuzz::fail("a date's stored text does not read back as itself");
    }
    if (const auto key = fieldtext::parseStorageDate(raw.constData(), int(raw.size())))
        fieldtext::formatDateTime(*key, locale);
    return 0;
}
