#include "data/ledgerqueries.h"

#include "platform/db/errors.h"
#include "platform/db/field.h"
#include "platform/db/querydataset.h"

namespace zarn {

QString trimmedText(const QString &text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text[first].unicode() <= u' ')
        ++first;
    while (last > first && text[last - 1].unicode() <= u' ')
        --last;
    return text.mid(first, last - first);
}

void searchLedger(QueryDataset *view, const QString &column, const QString &value)
{
    // A row being typed is not lost to a reload: it is settled as a move
    // settles it, and a refused post leaves the view as it was.
    if (view->isActive())
        view->settle();
    setSearchStatement(view, column, value);
    view->open();
}

void setSearchStatement(QueryDataset *view, const QString &column, const QString &value)
{
    const QString name = trimmedText(column);
    const Field *field = view->findField(name);
    if (!field || field->isCalculated()) {
        view->close();
        throw ProviderError(QStringLiteral("无效的列名 '%1'").arg(name));
    }
    view->setSelection(Selection{view->selection().table, field->name(), trimmedText(value)});
}

void showWholeLedger(QueryDataset *view)
{
    if (view->isActive())
        view->settle();
    view->setSelection(Selection{view->selection().table, {}, {}});
    view->open();
}

} // namespace zarn
