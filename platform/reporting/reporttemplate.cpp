/*
 * Turns a report template's JSON description into a ReportTemplate and answers band lookups on it.
 * fromResource reads the file and hands the bytes to fromJson, which reads page measures and
 * printer settings through pageSetupOf, then each band and its elements in order, turning edge
 * lists into frame bits with frameOf. Settings left out keep the defaults the structs declare. An
 * unknown type, kind, paper, orientation or system value, a non-positive band size, fewer than one
 * copy or no detail band makes it throw Error through invalid.
 */
#include "platform/reporting/reporttemplate.h"

#include "platform/db/errors.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zarn {

namespace {

int frameOf(const QJsonValue &value)
{
    // Names other than the four edges are skipped, and a value that is not an array gives no
    // edges; for example ["top", "left"] gives Top | Left = 5.
    int frame = 0;
    for (const QJsonValue &edge : value.toArray()) {
        const QString name = edge.toString();
        if (name == u"top")
            frame |= ReportElement::Top;
        else if (name == u"bottom")
            frame |= ReportElement::Bottom;
        else if (name == u"left")
            frame |= ReportElement::Left;
        else if (name == u"right")
            frame |= ReportElement::Right;
    }
    return frame;
}

// Every rejection goes through here, so each failure reaches the caller as one Error naming the
// part at fault.
[[noreturn]] void invalid(const QString &what)
{
    throw Error(QStringLiteral("报表模板无效：%1").arg(what));
}

ReportPageSetup pageSetupOf(const QJsonObject &page, const QJsonObject &printer)
{
    ReportPageSetup setup;
    // Without a paper entry the A4 default stands; otherwise the name is compared
    // case-insensitively with every Qt page size key, and a name that matches none leaves Custom
    // and is rejected.
    if (page.contains(u"paper")) {
        const QString paper = page[u"paper"].toString();
        setup.paper = QPageSize::Custom;
        for (int id = 0; id <= int(QPageSize::LastPageSize); ++id)
            if (QPageSize::key(QPageSize::PageSizeId(id)).compare(paper, Qt::CaseInsensitive) == 0)
                setup.paper = QPageSize::PageSizeId(id);
        if (setup.paper == QPageSize::Custom)
            invalid(QStringLiteral("纸张 '%1'").arg(paper));
    }
    // An absent orientation counts as landscape, as in the struct's default; any text other than
    // the two names is rejected.
    const QString orientation = page[u"orientation"].toString(QStringLiteral("landscape"));
    if (orientation == u"portrait")
        setup.orientation = QPageLayout::Portrait;
    else if (orientation == u"landscape")
        setup.orientation = QPageLayout::Landscape;
    else
        invalid(QStringLiteral("纸张方向 '%1'").arg(orientation));
    setup.copies = printer[u"copies"].toInt(setup.copies);
    setup.duplex = printer[u"duplex"].toBool(setup.duplex);
    // A missing bin counts as automatic; any other bin name turns automatic choice off.
    setup.automaticBin = printer[u"bin"].toString(QStringLiteral("auto")) == u"auto";
    // Copies are checked after reading, so an explicit 0 or a negative count fails rather than
    // falling back to 1.
    if (setup.copies < 1)
        invalid(QStringLiteral("份数 %1").arg(setup.copies));
    return setup;
}

} // namespace

int ReportBand::dynamicCount() const
{
    int count = 0;
    for (const ReportElement &e : elements)
        count += e.isDynamic() ? 1 : 0;
    return count;
}

const ReportBand *ReportTemplate::band(ReportBand::Type type) const
{
    const int i = bandIndex(type);
    return i < 0 ? nullptr : &bands[size_t(i)];
}

// Searches in file order, so with duplicate types the first band wins; -1 when no band has the
// type, which band() turns into nullptr.
int ReportTemplate::bandIndex(ReportBand::Type type) const
{
    for (size_t i = 0; i < bands.size(); ++i)
        if (bands[i].type == type)
            return int(i);
    return -1;
}

ReportTemplate ReportTemplate::fromJson(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // A parse failure, or JSON whose top level is not an object, is rejected here.
    if (!document.isObject())
        invalid(error.errorString());
    const QJsonObject root = document.object();
    ReportTemplate result;
    result.source = json;
    result.name = root[u"name"].toString();
    result.title = root[u"title"].toString();
    const QJsonObject page = root[u"page"].toObject();
    result.pageWidth = page[u"width"].toDouble(result.pageWidth);
    result.pageHeight = page[u"height"].toDouble(result.pageHeight);
    result.topMargin = page[u"topMargin"].toInt(result.topMargin);
    result.bottomMargin = page[u"bottomMargin"].toInt(result.bottomMargin);
    result.leftMargin = page[u"leftMargin"].toInt(result.leftMargin);
    result.rightMargin = page[u"rightMargin"].toInt(result.rightMargin);
    result.pageSetup = pageSetupOf(page, root[u"printer"].toObject());
    result.printIfEmpty = root[u"printIfEmpty"].toBool(result.printIfEmpty);
    // Only elements without a font object of their own use this.
    const QJsonObject defaultFont = root[u"font"].toObject();

    for (const QJsonValue &b : root[u"bands"].toArray()) {
        const QJsonObject o = b.toObject();
        ReportBand band;
        band.name = o[u"name"].toString();
        const QString type = o[u"type"].toString();
        if (type == u"title")
            band.type = ReportBand::Type::Title;
        else if (type == u"columnHeader")
            band.type = ReportBand::Type::ColumnHeader;
        else if (type == u"detail")
            band.type = ReportBand::Type::Detail;
        else if (type == u"summary")
            band.type = ReportBand::Type::Summary;
        else
            invalid(QStringLiteral("带区类型 '%1'").arg(type));
        band.height = o[u"height"].toDouble();
        band.width = o[u"width"].toDouble();
        band.frame = frameOf(o[u"frame"]);
        // A missing height or width reads as 0 and is rejected here.
        if (band.height <= 0 || band.width <= 0)
            invalid(QStringLiteral("带区 %1 的尺寸").arg(band.name));
        for (const QJsonValue &e : o[u"elements"].toArray()) {
            const QJsonObject eo = e.toObject();
            ReportElement element;
            element.name = eo[u"name"].toString();
            const QString kind = eo[u"kind"].toString();
            if (kind == u"label") {
                element.kind = ReportElement::Kind::Label;
                element.text = eo[u"text"].toString();
            } else if (kind == u"dbtext") {
                element.kind = ReportElement::Kind::DataText;
                element.field = eo[u"field"].toString();
            } else if (kind == u"sysdata") {
                element.kind = ReportElement::Kind::SystemData;
                const QString data = eo[u"data"].toString();
                if (data == u"date")
                    element.system = ReportElement::SystemValue::Date;
                else if (data == u"pageNumber")
                    element.system = ReportElement::SystemValue::PageNumber;
                else if (data == u"recordCount")
                    element.system = ReportElement::SystemValue::RecordCount;
                else
                    invalid(QStringLiteral("系统数据 '%1'").arg(data));
            } else if (kind == u"shape") {
                element.kind = ReportElement::Kind::Shape;
            } else if (kind == u"richtext") {
                element.kind = ReportElement::Kind::RichText;
            } else {
                invalid(QStringLiteral("元素类型 '%1'").arg(kind));
            }
            element.left = eo[u"left"].toDouble();
            element.top = eo[u"top"].toDouble();
            element.width = eo[u"width"].toDouble();
            element.height = eo[u"height"].toDouble();
            // An element's own font object replaces the template font as a whole: keys it leaves
            // out fall back to the element defaults (Arial, 10 points, not bold), not to the
            // template font.
            const QJsonObject font = eo[u"font"].isObject() ? eo[u"font"].toObject() : defaultFont;
            element.fontFamily = font[u"family"].toString(element.fontFamily);
            element.pointSize = font[u"pointSize"].toDouble(element.pointSize);
            element.bold = font[u"bold"].toBool(element.bold);
            // Only the exact value center centres the element; any other or missing alignment
            // leaves it left-aligned.
            element.centred = eo[u"alignment"].toString() == u"center";
            element.frame = frameOf(eo[u"frame"]);
            band.elements.push_back(element);
        }
        result.bands.push_back(std::move(band));
    }
    // Detail is the only band type a template must have.
    for (auto type : {ReportBand::Type::Detail})
        if (result.bandIndex(type) < 0)
            invalid(QStringLiteral("缺少明细带区"));
    return result;
}

ReportTemplate ReportTemplate::fromResource(const QString &path)
{
    QFile file(path);
    // A path that cannot be opened throws before any parsing.
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("找不到报表模板 %1").arg(path));
    return fromJson(file.readAll());
}

} // namespace zarn
