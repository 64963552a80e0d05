// The windowed reader qpdf reads report parts through: every read, seek and
// line search answers as qpdf's own in-memory source does over the same
// bytes, at window sizes from one byte up, and qpdf reads a PDF Qt wrote
// through it without a warning, into the same document as from the file.
#include "platform/reporting/windowedfilesource.h"

#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTest>

#include <qpdf/BufferInputSource.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <memory>
#include <random>

using zarn::pdf::WindowedFileSource;

namespace {

// Forty pages of thirty rows make a file large enough for the size check in initTestCase, so small
// windows are refilled many times.
constexpr int kPages = 40;

// A PDF as Qt's writer makes them: pages of short texts and lines.
QString writeSamplePdf(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("sample.pdf"));
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&writer);
    for (int page = 1; page <= kPages; ++page) {
        // A new page is started only between pages, so the file holds exactly kPages pages.
        if (page > 1)
            writer.newPage();
        for (int row = 0; row < 30; ++row) {
            painter.drawText(100, 300 + row * 250, QStringLiteral("KS-%1 记-%2 ¥%3").arg(page).arg(row).arg(page * row));
            painter.drawLine(100, 320 + row * 250, 8000, 320 + row * 250);
        }
    }
    // Ends the painter so the file is complete before its path is returned and read.
    painter.end();
    return path;
}

// The document qpdf reads through `source`, written out again byte for byte
// the same way every time.
std::string rewritten(const std::shared_ptr<InputSource> &source, bool &warned)
{
    QPDF pdf;
    // Only stops qpdf from printing warnings; anyWarnings() still reports them.
    pdf.setSuppressWarnings(true);
    pdf.processInputSource(source);
    // Reads the whole page tree, so any warning met while reading pages is counted too.
    QPDFPageDocumentHelper(pdf).getAllPages();
    warned = pdf.anyWarnings();
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    // A static ID makes two writes of the same document byte-identical, so the two outputs can be
    // compared.
    writer.setStaticID(true);
    // Streams are written as read, undecoded, so the comparison covers the raw bytes taken through
    // the source.
    writer.setDecodeLevel(qpdf_dl_none);
    writer.write();
    // getBuffer() hands over ownership of the buffer, which the unique_ptr frees.
    const std::unique_ptr<Buffer> buffer(writer.getBuffer());
    return std::string(reinterpret_cast<const char *>(buffer->getBuffer()), buffer->getSize());
}

} // namespace

class TestPdfSource : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_path = writeSamplePdf(m_dir);
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // Keeps the file's bytes for the reference BufferInputSource in each test.
        m_bytes.assign(bytes.constData(), size_t(bytes.size()));
        QVERIFY(m_bytes.size() > 20000);
    }

    void answersAsQpdfsOwnSource_data()
    {
        QTest::addColumn<qint64>("window");
        // One byte, an odd 61 bytes, 4 KiB, and a default window larger than the whole file.
        QTest::newRow("one byte") << qint64(1);
        QTest::newRow("61 bytes") << qint64(61);
        QTest::newRow("4 KiB") << qint64(4096);
        QTest::newRow("larger than the file") << WindowedFileSource::kDefaultWindow;
    }

    void answersAsQpdfsOwnSource()
    {
        QFETCH(qint64, window);
        WindowedFileSource windowed(m_path, window);
        // qpdf's in-memory source over the same bytes serves as the reference for every answer.
        BufferInputSource reference("sample.pdf", m_bytes);
        const auto size = qpdf_offset_t(m_bytes.size());
        // A fixed seed makes each run repeat the same sequence; the step number labels any
        // failure.
        std::mt19937 random(7);
        // Gives an offset from 0 to bound − 1.
        auto below = [&random](qpdf_offset_t bound) { return qpdf_offset_t(random() % quint64(bound)); };
        for (int step = 0; step < 5000; ++step) {
            const QByteArray what = QByteArray::number(step);
            // Seven cases, with reads drawn twice as often through cases 3 and 4.
            switch (random() % 7) {
            case 0: {
                // Can seek up to nine bytes past the end, so the behaviour beyond the end is
                // compared too.
                const qpdf_offset_t to = below(size + 10);
                windowed.seek(to, SEEK_SET);
                reference.seek(to, SEEK_SET);
                break;
            }
            case 1: {
                // Clamps the relative move so it never goes before 0. For example, at tell 30 a
                // draw of −80 becomes −30, landing at 0.
                const qpdf_offset_t by = std::max<qpdf_offset_t>(-windowed.tell(), below(200) - 100);
                windowed.seek(by, SEEK_CUR);
                reference.seek(by, SEEK_CUR);
                break;
            }
            case 2: {
                // Moves back 0 to 299 bytes from the end.
                const qpdf_offset_t back = -below(300);
                windowed.seek(back, SEEK_END);
                reference.seek(back, SEEK_END);
                break;
            }
            case 3:
            case 4: {
                // Lengths from one byte to far beyond the 61-byte and 4 KiB windows, so reads
                // cross window edges.
                static constexpr size_t kLengths[] = {1, 2, 7, 20, 31, 61, 100, 200, 5000, 70000};
                const size_t length = kLengths[random() % std::size(kLengths)];
                std::string a(length, '\0'), b(length, '\0');
                const size_t gotA = windowed.read(a.data(), length);
                const size_t gotB = reference.read(b.data(), length);
                QVERIFY2(gotA == gotB, what.constData());
                // Only the bytes actually returned are compared.
                QVERIFY2(a.compare(0, gotA, b, 0, gotB) == 0, what.constData());
                break;
            }
            case 5:
                QVERIFY2(windowed.findAndSkipNextEOL() == reference.findAndSkipNextEOL(), what.constData());
                break;
            case 6:
                windowed.unreadCh('x');
                reference.unreadCh('x');
                break;
            }
            // After every operation the position and the last offset must agree with the
            // reference.
            QVERIFY2(windowed.tell() == reference.tell(), what.constData());
            QVERIFY2(windowed.getLastOffset() == reference.getLastOffset(), what.constData());
        }
        // Rewinds both sources, then checks that the first line reads the same.
        windowed.rewind();
        QCOMPARE(windowed.tell(), qpdf_offset_t(0));
        reference.rewind();
        QVERIFY(windowed.readLine(100) == reference.readLine(100));
    }

    void qpdfReadsTheSameDocument_data() { answersAsQpdfsOwnSource_data(); }

    void qpdfReadsTheSameDocument()
    {
        QFETCH(qint64, window);
        bool warned = false;
        const std::string expected =
            rewritten(std::make_shared<BufferInputSource>("sample.pdf", m_bytes), warned);
        QVERIFY(!warned);
        const std::string actual = rewritten(std::make_shared<WindowedFileSource>(m_path, window), warned);
        QVERIFY(!warned);
        // The windowed source must give byte-for-byte the same rewritten document as the in-memory
        // one.
        QVERIFY(actual == expected);
    }

    void missingFile()
    {
        // Constructing over a missing file must throw rather than give an empty source.
        QVERIFY_THROWS_EXCEPTION(std::exception, WindowedFileSource(m_dir.filePath(QStringLiteral("none.pdf"))));
    }

private:
    // Owns the temporary directory, so the sample file lasts as long as the test object.
    QTemporaryDir m_dir;
    QString m_path;
    std::string m_bytes;
};

QTEST_MAIN(TestPdfSource)
#include "tst_pdfsource.moc"
