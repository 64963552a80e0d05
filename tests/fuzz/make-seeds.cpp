// Writes the fuzz targets' seed corpora: the real report template, a page
// file laid out from it, texts in each accepted form and a few stored rows.
//   zarn-fuzz-seeds SOURCE_DIR OUTPUT_DIR     (OUTPUT_DIR/<target>/<seed>)
#include "platform/reporting/reportpages.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QtEndian>
#include <cstdio>

using namespace zarn;

namespace {

// Root folder of the output, set by main before the first write. Each target's seeds go into a
// subfolder named after it.
QDir g_out;

// Failing to create a seed or to write all of its bytes ends the program with status 1, so a
// failed seed is reported instead of skipped.
void write(const char *target, const char *name, const QByteArray &content)
{
    g_out.mkpath(QString::fromLatin1(target));
    QFile file(g_out.filePath(QString::fromLatin1(target) + u'/' + QString::fromLatin1(name)));
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        std::exit(1);
    }
}

// Lays the template out twice, giving a two-page file. On each page, every band is placed once at
// a running top that starts from the top margin. Dynamic values alternate: even indices get the
// date-and-name text and odd indices the amount.
QByteArray pageFile(const QByteArray &json)
{
    auto layout = std::make_shared<const ReportTemplate>(ReportTemplate::fromJson(json));
    ReportPages pages(layout);
    for (int page = 0; page < 2; ++page) {
        pages.beginPage();
        int top = layout->topMargin;
        for (size_t band = 0; band < layout->bands.size(); ++band) {
            QStringList values;
            for (int i = 0; i < layout->bands[band].dynamicCount(); ++i)
                values.append(i % 2 ? QStringLiteral("¥-7,103.55") : QStringLiteral("2024/3/5 铜板"));
            pages.place(int(band), top, values);
            top += layout->bands[band].placedHeight();
        }
    }
    QByteArray file;
    QBuffer out(&file);
    out.open(QIODevice::WriteOnly);
    pages.save(out);
    return file;
}

// One stored value as the store-value target reads it.
QByteArray null() { return QByteArray(1, '\0'); }
// Kind byte 1 followed by eight little-endian bytes. This is the layout that Input::number reads
// for the integer case of the store-value target.
QByteArray integer(qint64 value)
{
    QByteArray v(9, '\x01');
    qToLittleEndian(value, v.data() + 1);
    return v;
}
// Kind byte 2 and the double's eight bytes in little-endian order. The target reads them back as
// an unsigned 64-bit number and bit_casts that to double.
QByteArray real(double value)
{
    QByteArray v(9, '\x02');
    qToLittleEndian(value, v.data() + 1);
    return v;
}
// Kind byte, a single length byte, then the bytes themselves. The kind defaults to text (3), and 4
// makes a blob. The target's chunk() takes no more bytes than remain in the input.
QByteArray text(const char *utf8, char kind = '\x03')
{
    const QByteArray t(utf8);
    return QByteArray(1, kind) + char(t.size()) + t;
}

} // namespace

// Exit status 2 means wrong usage, and 1 means the template could not be read or a seed could not
// be written.
int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: zarn-fuzz-seeds SOURCE_DIR OUTPUT_DIR\n");
        return 2;
    }
    QFile templateFile(QString::fromLocal8Bit(argv[1]) + QStringLiteral("/resources/report.json"));
    if (!templateFile.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray json = templateFile.readAll();
    g_out = QDir(QString::fromLocal8Bit(argv[2]));

    // The page-file seed is built from the same template text, so both targets start from the real
    // layout.
    write("fuzz_template", "report.json", json);
    write("fuzz_pagefile", "ledger.qrp", pageFile(json));

    // The first byte picks the form: C, Chinese, US English, German, French.
    const std::pair<const char *, const char *> texts[] = {
        {"decimal-c", "\x00-12345.6789"},      {"decimal-zh", "\x01" "1,234,567.5"},
        {"decimal-de", "\x03" "1.234,5"},      {"decimal-fr", "\x04" "1\u202f234,5"},
        {"integer", "\x00" "2147483647"},      {"date-entry", "\x01" "2024-3-5"},
        {"date-short", "\x01" "2024/3/5 13:45:07"}, {"date-us", "\x02" "3/5/24"},
        {"date-iso", "\x00" "2024-03-05T08:30:00"}, {"storage", "\x00" "2024-03-05 08:30:00.125"},
    };
    // The target picks the locale with the first byte modulo five, so 3 gives German.
    // QByteArray(value) stops at the first NUL byte, which would leave a C-form seed empty; that
    // is why it is rebuilt from one zero byte plus value + 1.
    for (const auto &[name, value] : texts) {
        // the C form's leading zero byte is part of the seed
        const QByteArray seed = value[0] == '\0' ? QByteArray(1, '\0') + QByteArray(value + 1) : QByteArray(value);
        write("fuzz_fieldtext", name, seed);
    }

    // 合同号 凭证号 日期 卡号 序号 产品名称 经手人 数量1 收入 数量2 收汇 汇率 支出
    write("fuzz_storevalue", "row", text("HT-001") + text("记-00001") + text("2024-03-05 00:00:00")
                                        + text("00123") + text("01") + text("铜板") + text("张会计")
                                        + integer(12) + real(7103.55) + integer(3) + text("150.25")
                                        + real(7.1234) + integer(900));
    // This row mixes Nulls, a blob, both int64 extremes, very large and very small reals and a
    // date text that names no real day.
    write("fuzz_storevalue", "odd", null() + text("x", '\x04') + integer(Q_INT64_C(9223372036854775807))
                                        + real(1e300) + null() + null() + null() + real(-1e18)
                                        + text("abc") + integer(-1) + real(0.00001) + text("2024-02-30")
                                        + integer(Q_INT64_C(-9223372036854775807) - 1));
    // An empty input ends the target's loop before any row, so the view opens on an empty ledger.
    write("fuzz_storevalue", "empty", QByteArray());
    return 0;
}
