#include "platform/widgets/dbgrid.h"

#include "platform/widgets/application.h"
#include "platform/widgets/connecthandler.h"
#include "platform/widgets/datasetmodel.h"
#include "platform/widgets/datasource.h"
#include "platform/widgets/dbedit.h"
#include "platform/db/errorhandler.h"
#include "platform/db/field.h"
#include "platform/fonts/fonts.h"
#include "platform/db/querydataset.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>

namespace zarn {

namespace {

// The indicator column: the current row's mark, by the dataset's state.
class IndicatorHeader final : public QHeaderView
{
public:
    IndicatorHeader(DBGrid *grid)
        : QHeaderView(Qt::Vertical, grid), m_grid(grid)
    {
        setSectionResizeMode(QHeaderView::Fixed);
        setFixedWidth(12);
    }

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        painter->save();
        painter->fillRect(rect, palette().button());
        painter->setPen(palette().mid().color());
        painter->drawLine(rect.bottomLeft(), rect.bottomRight());
        painter->drawLine(rect.topRight(), rect.bottomRight());
        const QueryDataset *ds = m_grid->datasetModel() ? m_grid->datasetModel()->dataset() : nullptr;
        if (ds && ds->isActive() && logicalIndex == ds->currentPosition()) {
            painter->setPen(palette().windowText().color());
            painter->setBrush(palette().windowText());
            const QPoint c = rect.center();
            if (ds->state() == QueryDataset::State::Browse) {
                painter->drawPolygon(QPolygon({QPoint(c.x() - 2, c.y() - 4), QPoint(c.x() + 2, c.y()),
                                               QPoint(c.x() - 2, c.y() + 4)}));
            } else {
                painter->drawText(rect, Qt::AlignCenter,
                                  ds->state() == QueryDataset::State::Insert ? QStringLiteral("*")
                                                                             : QStringLiteral("I"));
            }
        }
        painter->restore();
    }

private:
    DBGrid *m_grid;
};

// Cell editors are data-aware edit boxes on the current row's field, with
// the same character, length and hand-over rules as the entry page's.
class CellDelegate final : public QStyledItemDelegate
{
public:
    CellDelegate(DBGrid *grid, DataSource *source)
        : QStyledItemDelegate(grid), m_grid(grid), m_source(source)
    {
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        const Field *field = m_grid->datasetModel()->fieldAt(index.column());
        if (!field || !field->canModify())
            return nullptr;
        auto *editor = new DBEdit(parent);
        editor->setFrame(false);
        editor->setDataSource(m_source);
        editor->setDataField(field->name());
        return editor;
    }

    void setEditorData(QWidget *, const QModelIndex &) const override
    {
        // The editor shows its field itself.
    }

    void setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &) const override
    {
        // Qt commits from its own code and carries no exception. The grid
        // hands the text over before the commits it can foresee, so that a
        // refused text keeps its editor open; this is the net for the rest.
        static_cast<DBEdit *>(editor)->handOver();
    }

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override
    {
        // A cell that cannot show its value whole shows it in the tool tip.
        if (event->type() != QEvent::ToolTip)
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        if (m_grid->shownText(index).whole)
            QToolTip::hideText();
        else
            QToolTip::showText(event->globalPos(), index.data(Qt::DisplayRole).toString(), view,
                               view->visualRect(index));
        return true;
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const FittedText shown = m_grid->shownText(index);
        option->text = shown.text;
        option->font = textfit::sized(option->font, shown.size);
    }

    bool eventFilter(QObject *object, QEvent *event) override
    {
        auto *editor = qobject_cast<DBEdit *>(object);
        if (editor && event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            // Escape closes the cell editor discarding what was typed in it.
            if (key->key() == Qt::Key_Escape)
                editor->reset();
            // Ctrl+Delete is the row's delete wherever the focus is in the grid.
            if (key->key() == Qt::Key_Delete && (key->modifiers() & Qt::ControlModifier)) {
                m_grid->confirmDelete();
                return true;
            }
            // Keys on which Qt commits and closes the editor: a refused text
            // stays in it, and the key goes no further.
            const bool commits = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab
                || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
            if (commits && !editor->handOver())
                return true;
        }
        // Leaving the editor commits and closes it too. Another window (a
        // message box), a popup or the menu bar taking the focus for a while
        // is no exit: the editor stays open, where Qt would close it.
        if (editor && event->type() == QEvent::FocusOut) {
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason
                || reason == Qt::MenuBarFocusReason)
                return false;
            if (!editor->handOver())
                return true;
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    DBGrid *m_grid;
    QPointer<DataSource> m_source;
};

} // namespace

DBGrid::DBGrid(QWidget *parent)
    : QTableView(parent)
{
    setVerticalHeader(new IndicatorHeader(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed
                    | QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked);
    setTabKeyNavigation(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);
    setShowGrid(true);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setFont(windowsFont(QStringLiteral("宋体"), 13));
}

DBGrid::~DBGrid() = default;

void DBGrid::setDataSource(DataSource *source)
{
    m_source = source;
    m_model = new DatasetModel(source, this);
    // While the model adds or removes a row, Qt moves the view's current
    // index on its own; that is no move of the user's. Connected before the
    // view's own handlers so that the flag is up when they run.
    auto changing = [this] { m_modelChanging = true; };
    auto changed = [this] {
        m_modelChanging = false;
        followDataset();
    };
    connect(m_model, &QAbstractItemModel::rowsAboutToBeInserted, this, changing);
    connect(m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this, changing);
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, changing);
    setModel(m_model);
    setItemDelegate(new CellDelegate(this, source));
    applyFontSizes();
    connect(m_model, &QAbstractItemModel::modelReset, this, [this, changed] {
        applyColumnWidths();
        changed();
    });
    connect(m_model, &QAbstractItemModel::rowsInserted, this, changed);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, changed);
    if (QueryDataset *ds = m_model->dataset())
        connect(ds, &QueryDataset::currentChanged, this, &DBGrid::followDataset);
    followDataset();
}

void DBGrid::applyFontSizes()
{
    // Rows and the title row are as high as the text plus 4 pixels.
    const int rowHeight = fontMetrics().height() + 4;
    verticalHeader()->setMinimumSectionSize(rowHeight);
    verticalHeader()->setDefaultSectionSize(rowHeight);
    horizontalHeader()->setFixedHeight(QFontMetrics(horizontalHeader()->font()).height() + 4);
    applyColumnWidths();
}

void DBGrid::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    // The window's font arrives when the grid is polished: sizes follow it.
    if (event->type() == QEvent::FontChange && m_model)
        applyFontSizes();
}

int DBGrid::defaultColumnWidth(int column) const
{
    const Field *field = m_model ? m_model->fieldAt(column) : nullptr;
    if (!field)
        return 0;
    const int cells = field->def().displayWidth * fontMetrics().horizontalAdvance(u'0') + 4;
    const int title =
        QFontMetrics(horizontalHeader()->font()).horizontalAdvance(m_model->headerData(column, Qt::Horizontal,
                                                                                       Qt::DisplayRole)
                                                                       .toString())
        + 4;
    return std::max(cells, title);
}

FittedText DBGrid::shownText(const QModelIndex &index) const
{
    const QString text = index.data(Qt::DisplayRole).toString();
    // The room the item view style leaves for a cell's text.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    const int room = columnWidth(index.column()) - (showGrid() ? 1 : 0) - 2 * margin;
    return textfit::fit(text, room, font(), logicalDpiX());
}

void DBGrid::applyColumnWidths()
{
    if (!m_model)
        return;
    for (int c = 0; c < m_model->columnCount(); ++c)
        setColumnWidth(c, defaultColumnWidth(c));
}

void DBGrid::followDataset()
{
    QueryDataset *ds = m_model ? m_model->dataset() : nullptr;
    if (!ds || !ds->isActive() || ds->recordCount() == 0)
        return;
    const int row = ds->currentPosition();
    const int column = currentIndex().isValid() ? currentIndex().column() : 0;
    if (currentIndex().row() == row && currentIndex().isValid())
        return;
    m_following = true;
    setCurrentIndex(m_model->index(row, column));
    m_following = false;
}

void DBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // Qt calls this from its selection model's signal: errors are shown here.
    // Leaving a cell hands its editor's text over; a refused text keeps the
    // editor open and the dataset where it is.
    if (auto *editor = qobject_cast<DBEdit *>(indexWidget(previous)); editor && !editor->handOver())
        return;
    QTableView::currentChanged(current, previous);
    QueryDataset *ds = m_model ? m_model->dataset() : nullptr;
    // The dataset decides the current row; the grid moves it only for a
    // move of the user's in a grid that is shown.
    if (m_following || m_modelChanging || !isVisible() || !ds || !ds->isActive() || !current.isValid()
        || current.row() == ds->currentPosition())
        return;
    // The user moved to another row: the dataset settles its pending row and
    // follows; when the post is refused the grid goes back.
    try {
        ds->moveTo(current.row());
    } catch (const std::exception &error) {
        QMetaObject::invokeMethod(this, &DBGrid::followDataset, Qt::QueuedConnection);
        showError(error);
    }
}

void DBGrid::keyPressEvent(QKeyEvent *event)
{
    // The dataset's moves settle the pending row, which may be refused.
    guarded([&] { datasetKey(event); });
}

void DBGrid::datasetKey(QKeyEvent *event)
{
    QueryDataset *ds = m_model ? m_model->dataset() : nullptr;
    if (!ds || !ds->isActive()) {
        QTableView::keyPressEvent(event);
        return;
    }
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Insert:
        if (!ctrl && ds->canModify()) {
            ds->insert();
            return;
        }
        break;
    // The arrows and Ctrl+Home/End are the dataset's moves: it settles the
    // pending row first and moves from the row that is then current.
    case Qt::Key_Down:
        if (ctrl)
            break;
        if (ds->canModify() && ds->state() != QueryDataset::State::Insert
            && ds->currentPosition() == ds->recordCount() - 1)
            ds->append();
        else
            ds->next();
        return;
    case Qt::Key_Up:
        if (ctrl)
            break;
        ds->prior();
        return;
    case Qt::Key_Escape:
        ds->cancel();
        return;
    case Qt::Key_Delete:
        if (ctrl) {
            confirmDelete();
            return;
        }
        break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // At the grid's ends Tab stays where it is, in the grid.
        if (atEnd(event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier) ? MoveNext : MovePrevious)) {
            event->accept();
            return;
        }
        break;
    case Qt::Key_Home:
    case Qt::Key_End:
        // Ctrl+Home and Ctrl+End go to the first and last row, same column.
        if (ctrl) {
            if (event->key() == Qt::Key_Home)
                ds->first();
            else
                ds->last();
            return;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (currentIndex().isValid())
            edit(currentIndex(), QAbstractItemView::EditKeyPressed, event);
        return;
    default:
        break;
    }
    QTableView::keyPressEvent(event);
}

void DBGrid::confirmDelete()
{
    QueryDataset *ds = m_model ? m_model->dataset() : nullptr;
    if (ds && ds->isActive() && ds->canModify() && !ds->isEmpty()
        && Application::instance()->confirm(QStringLiteral("确认"), QStringLiteral("删除当前记录吗?")))
        guarded([ds] { ds->remove(); });
}

void DBGrid::keyboardSearch(const QString &)
{
    // None: a typed character belongs to the current cell, never to a search
    // that moves the row.
}

bool DBGrid::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    // A click on the selected cell opens its editor at once. Qt waits a
    // double-click interval first, and a key typed meanwhile would find no
    // editor and be lost.
    if (trigger == SelectedClicked)
        return QTableView::edit(index, EditKeyPressed, nullptr);
    return QTableView::edit(index, trigger, event);
}

bool DBGrid::atEnd(CursorAction action) const
{
    const QModelIndex current = currentIndex();
    if (!current.isValid() || !m_model)
        return false;
    const QHeaderView *columns = horizontalHeader();
    auto visibleColumn = [columns](int from, int step) {
        for (int visual = from; visual >= 0 && visual < columns->count(); visual += step)
            if (!columns->isSectionHidden(columns->logicalIndex(visual)))
                return columns->logicalIndex(visual);
        return -1;
    };
    if (action == MoveNext)
        return current.row() == m_model->rowCount() - 1 && current.column() == visibleColumn(columns->count() - 1, -1);
    if (action == MovePrevious)
        return current.row() == 0 && current.column() == visibleColumn(0, 1);
    return false;
}

QModelIndex DBGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    // Tab moves from a row's last cell to the next row's first, but never
    // from one end of the ledger to the other.
    if (atEnd(action))
        return currentIndex();
    return QTableView::moveCursor(action, modifiers);
}

void DBGrid::focusOutEvent(QFocusEvent *event)
{
    QTableView::focusOutEvent(event);
    // A cell editor of the grid taking the focus is no exit from the grid.
    QWidget *now = QApplication::focusWidget();
    if (now && isAncestorOf(now))
        return;
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    QueryDataset *ds = m_model ? m_model->dataset() : nullptr;
    if (ds && ds->state() == QueryDataset::State::Insert && !ds->isModified())
        guarded([ds] { ds->cancel(); });
}

} // namespace zarn
