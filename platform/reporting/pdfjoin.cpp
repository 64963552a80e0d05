/*
 * Streams several PDF documents out as one, writing each object as soon as it is reached instead
 * of holding whole documents. addDocument() walks a document's page tree and writes each page;
 * drain() then writes every object that page refers to, under a new number. numberOf() hands out
 * numbers in one sequence across all documents, and m_renumbered maps the current document's old
 * numbers to the new ones. Each document's pages hang from a Pages node of their own, below object
 * 1, which finish() writes. settleNumbers() moves each document's offsets to the table on disk,
 * and finish() copies that table out and adds the trailer.
 */
#include "platform/reporting/pdfjoin.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace zarn::pdf {

namespace {

// The attributes a page takes from the nodes of the page tree above it.
constexpr const char *kInheritable[] = {"/Resources", "/MediaBox", "/CropBox", "/Rotate"};

// A page tree deeper than this is taken for a loop.
constexpr int kDeepestPageTree = 64;

bool isPageTreeNode(QPDFObjectHandle &node)
{
    // A node counts as an inner node if it has /Type /Pages or a /Kids array, so a node without a
    // /Type is still walked.
    return node.isDictionary() && (node.getKey("/Type").isNameAndEquals("/Pages") || node.getKey("/Kids").isArray());
}

// Lets go of what qpdf parsed of an object once it is written. Not null in
// its place: qpdf hides dictionary entries whose value is null, and later
// references to the object must still be written.
void release(QPDF &document, QPDFObjGen written)
{
    // A written object is never written again, because drain() and writePage() check its offset
    // first, so the placeholder's value never reaches the output.
    document.replaceObject(written, QPDFObjectHandle::newInteger(0));
}

std::string deflated(const unsigned char *data, size_t size)
{
    std::string out;
    Pl_String sink("zarn deflated", nullptr, out);
    Pl_Flate flate("zarn deflate", &sink, Pl_Flate::a_deflate);
    flate.write(data, size);
    flate.finish();
    return out;
}

} // namespace

// Failing to open the offset table aborts the join before anything is written.
PdfJoin::PdfJoin(Pipeline &out)
    : m_out(out)
{
    if (!m_table.open())
        throw std::runtime_error(m_table.errorString().toStdString());
}

PdfJoin::~PdfJoin() = default;

unsigned long long &PdfJoin::offsetOf(int number)
{
    // Offsets are held only for numbers from m_firstHeld on. An offset of 0 means the object is
    // not yet written, since every object lies after the header.
    return m_offsets[size_t(number - m_firstHeld)];
}

void PdfJoin::put(const std::string &text)
{
    put(reinterpret_cast<const unsigned char *>(text.data()), text.size());
}

void PdfJoin::put(const unsigned char *data, size_t size)
{
    m_out.write(data, size);
    // m_at counts every byte put, which gives each object's offset from the start of the file.
    m_at += size;
}

// Gives an old object a new number the first time it is seen: the number after all those handed
// out so far, with its offset slot still 0. With queue set, the object is also queued for drain().
// For example, with m_firstHeld at 5 and two slots held, the next object gets 7. A node that
// walkPages set to 1 maps to the joined tree.
int PdfJoin::numberOf(QPDFObjGen old, bool queue)
{
    const size_t at = size_t(old.getObj());
    if (at >= m_renumbered.size())
        m_renumbered.resize(at + 1, 0);
    if (m_renumbered[at] == 0) {
        m_offsets.push_back(0);
        m_renumbered[at] = m_firstHeld + int(m_offsets.size()) - 1;
        if (queue)
            m_pending.push_back(old);
    }
    return m_renumbered[at];
}

void PdfJoin::append(std::string &out, QPDFObjectHandle object, bool asReference)
{
    // Indirect objects become references to their new numbers, while direct ones are written
    // inline, recursively. writeObject passes asReference false to write an object's own body.
    if (asReference && object.isIndirect()) {
        out += std::to_string(numberOf(object.getObjGen()));
        out += " 0 R";
    } else if (object.isDictionary()) {
        openDictionary(out, object);
        out += ">>";
    } else if (object.isArray()) {
        out += '[';
        bool first = true;
        for (QPDFObjectHandle item : object.aitems()) {
            if (!first)
                out += ' ';
            first = false;
            append(out, item);
        }
        out += ']';
    } else {
        out += object.unparseResolved();
    }
}

void PdfJoin::openDictionary(std::string &out, QPDFObjectHandle dictionary, const std::set<std::string> &skip)
{
    // The dictionary is left open, so callers can add their own keys before closing it with >>.
    out += "<<";
    for (auto &[key, value] : dictionary.ditems()) {
        // A key whose value is null is as good as missing.
        if (skip.count(key) != 0 || (!value.isIndirect() && value.isNull()))
            continue;
        out += QPDFObjectHandle::newName(key).unparse();
        out += ' ';
        append(out, value);
        out += '\n';
    }
}

void PdfJoin::writeObject(QPDF &document, QPDFObjGen old)
{
    QPDFObjectHandle object = document.getObject(old);
    const int number = m_renumbered[size_t(old.getObj())];
    // The hook sees the object before its stream data is read, so a hook that replaces that data,
    // as the font repair does, changes what is written.
    if (beforeObject && (object.isDictionary() || object.isStream()))
        beforeObject(object);
    std::string text = std::to_string(number) + " 0 obj\n";
    if (object.isStream()) {
        QPDFObjectHandle dictionary = object.getDict();
        const std::shared_ptr<Buffer> raw = object.getRawStreamData();
        // A stream with a filter is copied still encoded. A stream without one, such as data given
        // anew, is deflated here.
        const bool filtered = dictionary.hasKey("/Filter") && !dictionary.getKey("/Filter").isNull();
        // Streams given anew (the repaired ones) are compressed, as qpdf
        // does; XML metadata stays legible.
        std::string compressed;
        const unsigned char *data = raw->getBuffer();
        size_t size = raw->getSize();
        if (!filtered && !dictionary.getKey("/Type").isNameAndEquals("/Metadata")) {
            compressed = deflated(data, size);
            data = reinterpret_cast<const unsigned char *>(compressed.data());
            size = compressed.size();
            // The old /Length, /Filter and /DecodeParms do not describe the deflated data, so they
            // are dropped and written afresh.
            openDictionary(text, dictionary, {"/Length", "/Filter", "/DecodeParms"});
            text += "/Filter /FlateDecode\n";
        } else {
            openDictionary(text, dictionary, {"/Length"});
        }
        // /Length is always the number of bytes actually written.
        text += "/Length " + std::to_string(size) + ">>\nstream\n";
        offsetOf(number) = m_at;
        put(text);
        put(data, size);
        put("\nendstream\nendobj\n");
    } else {
        append(text, object, false);
        text += "\nendobj\n";
        offsetOf(number) = m_at;
        put(text);
    }
    release(document, old);
}

void PdfJoin::drain(QPDF &document)
{
    while (!m_pending.empty()) {
        const QPDFObjGen old = m_pending.back();
        m_pending.pop_back();
        // Anything already written is skipped, for example an untyped page that the tree walk
        // reached after a reference had queued it.
        if (offsetOf(m_renumbered[size_t(old.getObj())]) != 0)
            continue;
        QPDFObjectHandle object = document.getObject(old);
        // A page is written where the page tree has it; a page outside the
        // tree stays null.
        if (object.isDictionary() && object.getKey("/Type").isNameAndEquals("/Page"))
            continue;
        writeObject(document, old);
    }
}

void PdfJoin::writePage(QPDF &document, QPDFObjectHandle page, const Inherited &inherited)
{
    const QPDFObjGen old = page.getObjGen();
    // Pages are numbered without being queued. A page the tree lists twice gets one number and one
    // place in /Kids.
    const int number = numberOf(old, false);
    if (offsetOf(number) != 0)
        return; // listed twice
    ++m_pageNumber;
    // The hook runs before the page is written, while its content stream is only queued, so any
    // change the hook makes to the content reaches the output.
    if (beforePage)
        beforePage(page, m_pageNumber);
    std::string text = std::to_string(number) + " 0 obj\n";
    openDictionary(text, page, {"/Parent"});
    // The page leaves its original tree, so it takes any inherited attribute it lacks into its own
    // dictionary, and /Parent now names this document's node.
    for (const auto &[key, value] : inherited) {
        if (page.hasKey(key) && !page.getKey(key).isNull())
            continue;
        text += key;
        text += ' ';
        append(text, value);
        text += '\n';
    }
    text += "/Parent " + std::to_string(m_node) + " 0 R>>\nendobj\n";
    offsetOf(number) = m_at;
    m_pages.push_back(number);
    put(text);
    release(document, old);
    // Writing the page's objects right after the page keeps in memory only what is still queued.
    drain(document);
}

void PdfJoin::walkPages(QPDF &document, QPDFObjectHandle node, Inherited inherited, int depth)
{
    if (depth > kDeepestPageTree)
        throw std::runtime_error("页面树的层次过深");
    if (!isPageTreeNode(node)) {
        // Only indirect dictionaries can be pages; any other entry among the kids is ignored.
        if (node.isDictionary() && node.isIndirect())
            writePage(document, node, inherited);
        return;
    }
    if (node.isIndirect()) {
        // Whatever points at a node of a document's page tree points at the joined one.
        const size_t at = size_t(node.getObjGen().getObj());
        if (at >= m_renumbered.size())
            m_renumbered.resize(at + 1, 0);
        if (m_renumbered[at] == 1)
            return; // seen: a loop
        // Marking the node with 1, the joined tree's number, both catches a revisit and makes
        // later references to this node point at object 1.
        m_renumbered[at] = 1;
    }
    // A nearer node's value replaces an inherited one for the same key. inherited is a copy, so
    // siblings never see each other's changes.
    for (const char *key : kInheritable) {
        QPDFObjectHandle value = node.getKey(key);
        if (value.isNull())
            continue;
        inherited.erase(std::remove_if(inherited.begin(), inherited.end(),
                                       [key](const auto &entry) { return entry.first == key; }),
                        inherited.end());
        inherited.emplace_back(key, value);
    }
    QPDFObjectHandle kids = node.getKey("/Kids");
    const int count = kids.isArray() ? kids.getArrayNItems() : 0;
    for (int i = 0; i < count; ++i)
        walkPages(document, kids.getArrayItem(i), inherited, depth + 1);
}

void PdfJoin::addDocument(QPDF &document)
{
    QPDFObjectHandle trailer = document.getTrailer();
    const bool first = !m_started;
    if (first) {
        m_started = true;
        // The version comes from the first document. The second line of high bytes marks the file
        // as binary.
        put("%PDF-" + document.getPDFVersion() + "\n%\xbf\xf7\xa2\xfe\n");
    }
    QPDFObjectHandle size = trailer.getKey("/Size");
    // The map gets one slot per old number, sized from the trailer's /Size clamped between 1 and
    // 2^24; numberOf() grows it for numbers beyond that.
    m_renumbered.assign(size_t(std::clamp<long long>(size.isInteger() ? size.getIntValue() : 1, 1, 1 << 24)), 0);
    m_pending.clear();
    m_pageNumber = 0;
    m_pages.clear();
    // The document's pages hang from a node of their own below the joined tree.
    m_offsets.push_back(0);
    m_node = m_firstHeld + int(m_offsets.size()) - 1;
    QPDFObjectHandle root = document.getRoot();
    walkPages(document, root.getKey("/Pages"), {}, 0);
    // Only the first document supplies the catalog, /Info and /ID. Later documents contribute just
    // their pages and what those pages reach.
    if (first) {
        // The catalog, its page tree the joined one.
        const QPDFObjGen old = root.getObjGen();
        m_root = numberOf(old, false);
        std::string text = std::to_string(m_root) + " 0 obj\n";
        openDictionary(text, root, {"/Pages"});
        text += "/Pages 1 0 R>>\nendobj\n";
        offsetOf(m_root) = m_at;
        put(text);
        QPDFObjectHandle info = trailer.getKey("/Info");
        if (info.isIndirect() && info.isDictionary())
            m_info = numberOf(info.getObjGen());
        QPDFObjectHandle id = trailer.getKey("/ID");
        // A direct /ID array is kept as text; an indirect one is left out.
        if (id.isArray() && !id.isIndirect())
            m_id = id.unparse();
        drain(document);
    }
    // Old numbers mean nothing to the next document, so the map and its memory are dropped.
    m_renumbered.clear();
    m_renumbered.shrink_to_fit();
    writeNode();
    settleNumbers();
}

void PdfJoin::writeNode()
{
    offsetOf(m_node) = m_at;
    put(std::to_string(m_node) + " 0 obj\n<</Type /Pages\n/Parent 1 0 R\n/Count " + std::to_string(m_pages.size())
        + "\n/Kids [");
    std::string kids;
    for (size_t i = 0; i < m_pages.size(); ++i) {
        kids += std::to_string(m_pages[i]);
        kids += " 0 R ";
        // /Kids is flushed in pieces of about 60,000 characters, so a document with many pages
        // never builds one huge string.
        if (kids.size() > 60000 || i + 1 == m_pages.size()) {
            put(kids);
            kids.clear();
        }
    }
    put("]>>\nendobj\n");
    m_nodes.push_back(m_node);
    m_pageCount += m_pages.size();
}

void PdfJoin::settleNumbers()
{
    // No later document refers to these numbers: what was numbered but never
    // reached as a page is written as null now, and where each object lies
    // goes to the table on disk.
    std::string entries;
    char entry[32];
    for (size_t i = 0; i < m_offsets.size(); ++i) {
        if (m_offsets[i] == 0) {
            m_offsets[i] = m_at;
            put(std::to_string(m_firstHeld + int(i)) + " 0 obj\nnull\nendobj\n");
        }
        // Each entry is exactly 20 bytes: a ten-digit offset, a five-digit generation, "n" and the
        // line end.
        std::snprintf(entry, sizeof entry, "%010llu 00000 n \n", m_offsets[i]);
        entries += entry;
    }
    if (m_table.write(entries.data(), qint64(entries.size())) != qint64(entries.size()))
        throw std::runtime_error(m_table.errorString().toStdString());
    // The next document's numbers start after these.
    m_firstHeld += int(m_offsets.size());
    m_offsets.clear();
}

void PdfJoin::finish()
{
    if (!m_started)
        throw std::logic_error("no document to join");
    // Object 1 lies at this offset. Its kids are the per-document nodes, and its count is the
    // total of their pages.
    const unsigned long long tree = m_at;
    std::string text = "1 0 obj\n<</Type /Pages\n/Count " + std::to_string(m_pageCount) + "\n/Kids [";
    for (const int node : m_nodes)
        text += std::to_string(node) + " 0 R ";
    text += "]>>\nendobj\n";
    put(text);
    // The table: the free head and the page tree, then every other object
    // in the order of its number, as kept on disk.
    const unsigned long long xref = m_at;
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010llu 00000 n \n", tree);
    // The subsection header "2 N" places the table from disk at numbers 2 up to m_firstHeld - 1.
    put("xref\n0 2\n0000000000 65535 f \n" + std::string(entry) + "2 " + std::to_string(m_firstHeld - 2) + "\n");
    if (!m_table.seek(0))
        throw std::runtime_error(m_table.errorString().toStdString());
    // The table is copied in 64 KiB blocks, whatever its size.
    std::string block(1 << 16, '\0');
    for (;;) {
        const qint64 read = m_table.read(block.data(), qint64(block.size()));
        if (read < 0)
            throw std::runtime_error(m_table.errorString().toStdString());
        if (read == 0)
            break;
        put(reinterpret_cast<const unsigned char *>(block.data()), size_t(read));
    }
    // /Size is m_firstHeld, one past the highest number handed out.
    std::string trailer = "trailer\n<</Size " + std::to_string(m_firstHeld) + " /Root " + std::to_string(m_root) + " 0 R";
    if (m_info != 0)
        trailer += " /Info " + std::to_string(m_info) + " 0 R";
    if (!m_id.empty())
        trailer += " /ID " + m_id;
    trailer += ">>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    put(trailer);
    // This ends the pipeline. With DevicePipeline it does nothing, and the caller commits the
    // file.
    m_out.finish();
}

} // namespace zarn::pdf
