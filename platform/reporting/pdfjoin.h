#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include <QTemporaryFile>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class Pipeline;
class QPDF;

namespace zarn::pdf {

// Writes the pages of PDF documents, one document after another, as one PDF
// while reading them: qpdf parses each object when it is reached, the object
// is written renumbered and let go at once. What stays is qpdf's small record
// of each object of the document being read and where its objects went;
// once a document is done, where they went goes to the cross-reference table
// kept in a temporary file. Memory thus follows the largest document, not
// the joined file; a join through qpdf's own writer holds every page's
// objects until the end. Each document's pages hang from a page-tree node
// of their own.
// The first document gives the catalog's other entries, the document's
// information and its identifier.
class PdfJoin
{
public:
    explicit PdfJoin(Pipeline &out);
    ~PdfJoin();
    PdfJoin(const PdfJoin &) = delete;
    PdfJoin &operator=(const PdfJoin &) = delete;

    // Called with each page before it is written, its number counting from
    // 1 within its document, and with every other dictionary or stream
    // reached from the pages; either may change the object in place.
    std::function<void(QPDFObjectHandle &page, int number)> beforePage;
    std::function<void(QPDFObjectHandle &object)> beforeObject;

    // Writes the pages of `document` and everything they use. The document
    // must stay open until this returns; it may be closed after.
    void addDocument(QPDF &document);
    // The page tree, the cross-reference table and the trailer.
    void finish();

private:
    // Attributes of the page tree's nodes that pages below them take.
    using Inherited = std::vector<std::pair<std::string, QPDFObjectHandle>>;

    // The new number of an object of the document being added; a new
    // number is queued for writing unless `queue` is false.
    int numberOf(QPDFObjGen old, bool queue = true);
    // Where an object of the document being added begins (0: not written).
    unsigned long long &offsetOf(int number);
    void writeNode();
    void settleNumbers();
    void writeObject(QPDF &document, QPDFObjGen old);
    void writePage(QPDF &document, QPDFObjectHandle page, const Inherited &inherited);
    void walkPages(QPDF &document, QPDFObjectHandle node, Inherited inherited, int depth);
    void drain(QPDF &document);
    // An object's text, its references renumbered; an indirect object
    // itself rather than a reference to it unless `asReference`.
    void append(std::string &out, QPDFObjectHandle object, bool asReference = true);
    // "<<" and the entries, without the closing ">>".
    void openDictionary(std::string &out, QPDFObjectHandle dictionary, const std::set<std::string> &skip = {});
    void put(const std::string &text);
    void put(const unsigned char *data, size_t size);

    Pipeline &m_out;
    unsigned long long m_at = 0;
    bool m_started = false;
    // Where each object numbered for the document being added begins,
    // from the number m_firstHeld on; the table holds those of the
    // documents before (numbers 2 to m_firstHeld - 1). 1 is the page tree.
    std::vector<unsigned long long> m_offsets;
    int m_firstHeld = 2;
    QTemporaryFile m_table;
    std::vector<int> m_pages; // of the document being added
    int m_node = 0;           // its page-tree node
    std::vector<int> m_nodes;
    size_t m_pageCount = 0;
    int m_root = 0;
    int m_info = 0;
    std::string m_id;
    // Of the document being added: each object's new number (0: none yet),
    // and the objects reached but not yet written.
    std::vector<int> m_renumbered;
    std::vector<QPDFObjGen> m_pending;
    int m_pageNumber = 0;
};

} // namespace zarn::pdf
