#include "platform/db/fieldtext.h"

#include <QRegularExpression>
#include <QVarLengthArray>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <utility>

namespace zarn::fieldtext {

namespace {

constexpr qint64 kMsPerDay = 86400000;

// Digits of |value| with the sign and decimal point placed: "-1234.5".
QString scaledToText(qint64 scaled, const QString &point)
{
    const bool negative = scaled < 0;
    const quint64 magnitude = negative ? quint64(0) - quint64(scaled) : quint64(scaled);
    const quint64 whole = magnitude / kDecimalScale;
    quint64 fraction = magnitude % kDecimalScale;
    QString text = QString::number(whole);
    if (fraction != 0) {
        int digits = 4;
        while (fraction % 10 == 0) {
            fraction /= 10;
            --digits;
        }
        text += point + QString::number(fraction).rightJustified(digits, u'0');
    }
    if (negative)
        text.prepend(u'-');
    return text;
}

QString longTimeFormat(const QLocale &locale)
{
    // Qt's long time carries the time-zone name ("t"); a ledger date has none.
    static const QRegularExpression zone(QStringLiteral("\\s*(?<![A-Za-z])t(?![A-Za-z])\\s*"));
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.replace(zone, QStringLiteral(" "));
    return format.trimmed();
}

// What the display of amounts and dates takes from a locale. Asking the
// locale (the system's above all) for these costs more than formatting a
// value, and a report formats millions of them, so they are worked out once
// for the locale in use and again only when another locale is asked for.
struct LocaleForms
{
    int currencyDecimals = 0;
    QString groupSeparator; // empty when the locale omits grouping
    QString decimalPoint;
    QString negativeSign;
    bool currencyPlaced = false; // whether the locale's form of 1 shows where the amount goes
    QString currencyPrefix;      // around the amount in that form
    QString currencySuffix;
    QString shortDate;
    QString longTime;
};

LocaleForms formsOf(const QLocale &locale)
{
    LocaleForms forms;
    forms.decimalPoint = locale.decimalPoint();
    const QString zero = locale.toCurrencyString(0.0);
    const qsizetype at = zero.lastIndexOf(forms.decimalPoint);
    if (at >= 0)
        for (qsizetype i = at + forms.decimalPoint.size(); i < zero.size() && zero[i].isDigit(); ++i)
            ++forms.currencyDecimals;
    if (!(locale.numberOptions() & QLocale::OmitGroupSeparator))
        forms.groupSeparator = locale.groupSeparator();
    forms.negativeSign = locale.negativeSign();
    const QString one = locale.toString(1.0, 'f', forms.currencyDecimals);
    const QString currencyOne = locale.toCurrencyString(1.0, QString(), forms.currencyDecimals);
    const qsizetype place = currencyOne.indexOf(one);
    forms.currencyPlaced = place >= 0;
    if (forms.currencyPlaced) {
        forms.currencyPrefix = currencyOne.left(place);
        forms.currencySuffix = currencyOne.mid(place + one.size());
    }
    forms.shortDate = locale.dateFormat(QLocale::ShortFormat);
    forms.longTime = longTimeFormat(locale);
    return forms;
}

const LocaleForms &formsFor(const QLocale &locale)
{
    thread_local QLocale cachedLocale;
    thread_local std::optional<LocaleForms> cached;
    if (!cached || cachedLocale != locale) { // equal locales have equal number options too
        cached = formsOf(locale);
        cachedLocale = locale;
    }
    return *cached;
}

// "1234567.5" in the locale's digits: grouped or not, its decimal point.
QString localisedNumber(const QString &plain, const LocaleForms &forms, bool grouped)
{
    const qsizetype point = plain.indexOf(u'.');
    QString whole = point < 0 ? plain : plain.left(point);
    if (grouped && !forms.groupSeparator.isEmpty())
        for (qsizetype at = whole.size() - 3; at > 0; at -= 3)
            whole.insert(at, forms.groupSeparator);
    return point < 0 ? whole : whole + forms.decimalPoint + plain.mid(point + 1);
}

// The calendar day and the time of day a date key stands for, as stored:
// no time zone takes part.
std::pair<QDate, QTime> dayAndTime(qint64 key)
{
    qint64 day = key / kMsPerDay;
    qint64 ms = key % kMsPerDay;
    if (ms < 0) {
        ms += kMsPerDay;
        --day;
    }
    return {QDate::fromJulianDay(day), QTime::fromMSecsSinceStartOfDay(int(ms))};
}

bool hasTwoDigitYearOnly(const QString &format)
{
    return format.contains(QStringLiteral("yy")) && !format.contains(QStringLiteral("yyyy"));
}

// Two-digit years fall within the fifty years either side of today.
QDate applyCenturyWindow(QDate date)
{
    if (!date.isValid() || date.year() < 1900 || date.year() > 1999)
        return date;
    const int pivot = QDate::currentDate().year() - 50;
    int year = date.year() - 1900 + (pivot / 100) * 100;
    if (year < pivot)
        year += 100;
    return QDate(year, date.month(), date.day());
}

// "yyyy-M-d[ H:m[:s[.zzz]]]", "-", "/" or "." between the parts of the date,
// ASCII digits only. Read by hand: imports parse a date on every row.
std::optional<qint64> parseIsoLike(QStringView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    // Between `least` and `most` digits at i: how many, 0 when too few.
    auto number = [&](int least, int most, int &out) {
        int value = 0;
        int count = 0;
        while (count < most && i < n && text[i] >= u'0' && text[i] <= u'9') {
            value = value * 10 + (text[i++].unicode() - u'0');
            ++count;
        }
        out = value;
        return count >= least ? count : 0;
    };
    auto skip = [&](QStringView marks) {
        if (i < n && marks.contains(text[i])) {
            ++i;
            return true;
        }
        return false;
    };
    int year = 0, month = 0, day = 0;
    if (!number(4, 4, year) || !skip(u"-/.") || !number(1, 2, month) || !skip(u"-/.") || !number(1, 2, day))
        return std::nullopt;
    int hour = 0, minute = 0, second = 0, ms = 0;
    if (i < n) {
        if (!skip(u" T") || !number(1, 2, hour) || !skip(u":") || !number(1, 2, minute))
            return std::nullopt;
        if (skip(u":")) {
            if (!number(1, 2, second))
                return std::nullopt;
            if (skip(u".")) {
                const int digits = number(1, 3, ms);
                if (!digits)
                    return std::nullopt;
                for (int k = digits; k < 3; ++k)
                    ms *= 10;
            }
        }
        if (i < n)
            return std::nullopt;
    }
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    const QTime time(hour, minute, second, ms);
    if (!time.isValid())
        return std::nullopt;
    return dateKey(date, time);
}

} // namespace

RoundedAmount::RoundedAmount(double value, int decimals)
{
    if (!std::isfinite(value))
        return;
    decimals = std::clamp(decimals, 0, kMostDecimals);
    // 15 significant digits as printf's "%.14e" gives them: "-d.dddddddddddddde+xx".
    constexpr int kDigits = 15;
    char printed[32];
    const char *const end =
        std::to_chars(printed, printed + sizeof printed, value, std::chars_format::scientific, kDigits - 1).ptr;
    const char *p = printed;
    m_negative = *p == '-';
    if (m_negative)
        ++p;
    char digits[kDigits];
    int count = 0;
    for (; *p != 'e'; ++p)
        if (*p != '.' && count < kDigits)
            digits[count++] = *p;
    ++p;
    const bool exponentNegative = *p == '-';
    int exponent = 0;
    std::from_chars(p + 1, end, exponent);
    if (exponentNegative)
        exponent = -exponent;

    // The value times 10^decimals has `keep` whole digits; its first dropped
    // digit decides the rounding. Leading zeros give at least one whole digit
    // and room for the carry.
    const int keep = exponent + 1 + decimals;
    char kept[2 + kMostDecimals + 309 + kMostDecimals];
    int size = 0;
    for (int i = std::max(1, decimals + 2 - std::max(keep, 0)); i > 0; --i)
        kept[size++] = '0';
    for (int i = 0; i < keep; ++i)
        kept[size++] = i < count ? digits[i] : '0';
    if (keep >= 0 && keep < count && digits[keep] >= '5') {
        int i = size - 1;
        for (; kept[i] == '9'; --i)
            kept[i] = '0';
        ++kept[i];
    }
    const int wholeEnd = size - decimals;
    int first = 0;
    while (first < wholeEnd - 1 && kept[first] == '0')
        ++first;
    if (std::all_of(kept + first, kept + size, [](char c) { return c == '0'; }))
        m_negative = false; // no negative zero
    if (m_negative)
        m_text[m_size++] = '-';
    for (int i = first; i < size; ++i) {
        if (i == wholeEnd)
            m_text[m_size++] = '.';
        m_text[m_size++] = kept[i];
    }
}

QLocale locale()
{
    return QLocale();
}

QString formatDecimal(qint64 scaled, const QLocale &locale)
{
    return scaledToText(scaled, formsFor(locale).decimalPoint);
}

QString decimalToStorageText(qint64 scaled)
{
    return scaledToText(scaled, QStringLiteral("."));
}

std::optional<qint64> parseDecimal(const QString &input, const QLocale &locale)
{
    const QString text = input.trimmed();
    const QString point = formsFor(locale).decimalPoint;
    int i = 0;
    const int n = int(text.size());
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    QVarLengthArray<char, 64> digits; // all mantissa digits, leading zeros dropped
    int pointShift = 0; // digits after the decimal point
    bool anyDigit = false;
    bool seenPoint = false;
    for (; i < n; ++i) {
        const QChar c = text[i];
        if (c >= u'0' && c <= u'9') {
            anyDigit = true;
            if (seenPoint)
                ++pointShift;
            // Leading zeros carry no digit; after the point they only shift the scale.
            if (!(digits.isEmpty() && c == u'0'))
                digits.append(char(c.unicode()));
        } else if (!seenPoint && QStringView(text).mid(i, point.size()) == point) {
            seenPoint = true;
            i += int(point.size()) - 1;
        } else {
            break;
        }
    }
    if (!anyDigit)
        return std::nullopt;
    int exponent = 0;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        bool expNegative = false;
        if (i < n && (text[i] == u'-' || text[i] == u'+'))
            expNegative = text[i++] == u'-';
        const int start = i;
        while (i < n && text[i].isDigit() && text[i] <= u'9' && exponent < 10000)
            exponent = exponent * 10 + (text[i++].unicode() - u'0');
        if (i == start)
            return std::nullopt;
        if (expNegative)
            exponent = -exponent;
    }
    if (i != n)
        return std::nullopt;
    // value = digits * 10^(exponent - pointShift); we want it times 10^4.
    const int shift = exponent - pointShift + 4;
    if (digits.isEmpty())
        return qint64(0);
    // The most negative 64-bit value marks an unreadable stored decimal, so it
    // is never produced here.
    const __int128 limit = std::numeric_limits<qint64>::max();
    __int128 whole = 0;
    const int wholeDigits = int(digits.size()) + shift; // digits before the scaled point
    if (wholeDigits > 20)
        return std::nullopt;
    for (int k = 0; k < wholeDigits; ++k) {
        const int d = k < digits.size() ? digits[k] - '0' : 0;
        whole = whole * 10 + d;
        if (whole > limit)
            return std::nullopt;
    }
    // Rounding: ties to even, on the exact decimal remainder. When every digit
    // lies below the fourth decimal's half unit (wholeDigits < 0) it rounds to 0.
    if (wholeDigits >= 0 && wholeDigits < digits.size()) {
        const int first = digits[wholeDigits] - '0';
        bool restNonZero = false;
        for (int k = wholeDigits + 1; k < digits.size(); ++k)
            restNonZero |= digits[k] != '0';
        const bool up = first > 5 || (first == 5 && (restNonZero || (whole & 1)));
        if (up && ++whole > limit)
            return std::nullopt;
    }
    return negative ? qint64(-whole) : qint64(whole);
}

std::optional<qint32> parseInteger(const QString &input)
{
    const QString text = input.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    int i = 0;
    bool negative = false;
    if (text[0] == u'-' || text[0] == u'+')
        negative = text[i++] == u'-';
    if (i == text.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
        if (value > qint64(std::numeric_limits<qint32>::max()) + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(value);
}

int currencyDecimals(const QLocale &locale)
{
    return formsFor(locale).currencyDecimals;
}

QString formatCurrency(double value, const QLocale &locale)
{
    const LocaleForms &forms = formsFor(locale);
    if (!std::isfinite(value))
        return locale.toCurrencyString(value, QString(), forms.currencyDecimals);
    const RoundedAmount rounded(value, forms.currencyDecimals);
    QString amount = localisedNumber(QString::fromLatin1(rounded.magnitude()), forms, true);
    // The symbol and its place come from the locale's form of 1; a negative
    // amount carries the minus right before its digits ("¥-7,103.55"), as
    // the Chinese regional settings write it, never the parentheses of an
    // accounting form.
    if (rounded.negative())
        amount.prepend(forms.negativeSign);
    if (!forms.currencyPlaced)
        return amount;
    return forms.currencyPrefix + amount + forms.currencySuffix;
}

QString formatCurrencyEdit(double value, const QLocale &locale)
{
    const LocaleForms &forms = formsFor(locale);
    if (!std::isfinite(value)) {
        QLocale plain = locale;
        plain.setNumberOptions(QLocale::OmitGroupSeparator);
        return plain.toString(value, 'f', forms.currencyDecimals);
    }
    const RoundedAmount rounded(value, forms.currencyDecimals);
    const QString amount = localisedNumber(QString::fromLatin1(rounded.magnitude()), forms, false);
    return rounded.negative() ? forms.negativeSign + amount : amount;
}

qint64 dateKey(const QDate &date, const QTime &time)
{
    return date.toJulianDay() * kMsPerDay + time.msecsSinceStartOfDay();
}

QDateTime dateFromKey(qint64 key)
{
    const auto [date, time] = dayAndTime(key);
    return QDateTime(date, time);
}

QString formatDateTime(qint64 key, const QLocale &locale)
{
    const LocaleForms &forms = formsFor(locale);
    const auto [date, time] = dayAndTime(key);
    QString text = locale.toString(date, forms.shortDate);
    if (time != QTime(0, 0))
        text += u' ' + locale.toString(time, forms.longTime);
    return text;
}

QString formatTime(const QTime &time, const QLocale &locale)
{
    return locale.toString(time, formsFor(locale).longTime);
}

std::optional<qint64> parseDateTime(const QString &input, const QLocale &locale)
{
    const QString text = input.simplified();
    if (auto iso = parseIsoLike(text))
        return iso;
    const QString shortDate = locale.dateFormat(QLocale::ShortFormat);
    // The locale's forms take a sign before the year; a stored date has
    // years 1 to 9999 only.
    auto storable = [](const QDate &d) { return d.isValid() && d.year() >= 1 && d.year() <= 9999; };
    const QDate date = locale.toDate(text, shortDate);
    if (storable(date))
        return dateKey(hasTwoDigitYearOnly(shortDate) ? applyCenturyWindow(date) : date);
    const QString timeFormats[] = {longTimeFormat(locale), locale.timeFormat(QLocale::ShortFormat),
                                   QStringLiteral("H:mm:ss"), QStringLiteral("H:mm")};
    for (const QString &timeFormat : timeFormats) {
        const QDateTime dt = locale.toDateTime(text, shortDate + u' ' + timeFormat);
        if (dt.isValid() && storable(dt.date())) {
            const QDate d = hasTwoDigitYearOnly(shortDate) ? applyCenturyWindow(dt.date()) : dt.date();
            return dateKey(d, dt.time());
        }
    }
    return std::nullopt;
}

int writeStorageDate(qint64 key, char (&out)[24])
{
    const auto [date, time] = dayAndTime(key);
    if (!date.isValid() || date.year() < 1 || date.year() > 9999)
        return 0;
    int length = 0;
    auto put = [&](int value, int digits) {
        for (int k = digits - 1; k >= 0; --k, value /= 10)
            out[length + k] = char('0' + value % 10);
        length += digits;
    };
    auto mark = [&](char c) { out[length++] = c; };
    put(date.year(), 4);
    mark('-');
    put(date.month(), 2);
    mark('-');
    put(date.day(), 2);
    mark(' ');
    put(time.hour(), 2);
    mark(':');
    put(time.minute(), 2);
    mark(':');
    put(time.second(), 2);
    if (time.msec() != 0) {
        mark('.');
        put(time.msec(), 3);
    }
    return length;
}

QString dateToStorageText(qint64 key)
{
    // Written by hand: QDateTime's formatting (and its time zone) is slow for
    // the rows an import or export writes.
    char text[24];
    if (const int length = writeStorageDate(key, text))
        return QString::fromLatin1(text, length);
    const QDateTime dt = dateFromKey(key);
    const QString format = dt.time().msec() != 0 ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")
                                                 : QStringLiteral("yyyy-MM-dd HH:mm:ss");
    return dt.toString(format);
}

std::optional<qint64> parseStorageDate(const char *text, int length)
{
    auto digits = [&](int from, int count, int &out) {
        if (from + count > length)
            return false;
        int value = 0;
        for (int i = from; i < from + count; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return false;
            value = value * 10 + (text[i] - '0');
        }
        out = value;
        return true;
    };
    int y, mo, d;
    if (!digits(0, 4, y) || length < 10 || text[4] != '-' || !digits(5, 2, mo) || text[7] != '-'
        || !digits(8, 2, d))
        return std::nullopt;
    const QDate date(y, mo, d);
    if (!date.isValid())
        return std::nullopt;
    int h = 0, mi = 0, s = 0, ms = 0;
    if (length > 10) {
        if ((text[10] != ' ' && text[10] != 'T') || !digits(11, 2, h) || length < 16 || text[13] != ':'
            || !digits(14, 2, mi))
            return std::nullopt;
        if (length > 16 && text[16] == ':') {
            if (!digits(17, 2, s))
                return std::nullopt;
            if (length > 19 && text[19] == '.') {
                int scale = 100;
                for (int i = 20; i < length && text[i] >= '0' && text[i] <= '9'; ++i, scale /= 10)
                    ms += (text[i] - '0') * scale;
            }
        }
    }
    const QTime time(h, mi, s, ms);
    if (!time.isValid())
        return std::nullopt;
    return dateKey(date, time);
}

} // namespace zarn::fieldtext
