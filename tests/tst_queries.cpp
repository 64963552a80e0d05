// Searching by contract number and "全部" on the query and print pages, and
// the data-aware grids: columns, editing, keys and the shared current row.
#include "platform/widgets/application.h"
#include "platform/widgets/datasetmodel.h"
#include "platform/widgets/dbedit.h"
#include "platform/widgets/dbgrid.h"
#include "data/dm.h"
#include "platform/db/errors.h"
#include "mainwin/main.h"
#include "platform/db/querydataset.h"
#include "tests/mainwindowfixture.h"

#include <QClipboard>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolTip>

using namespace zarn;
using State = QueryDataset::State;

// Each test gets a fresh MainWindowFixture from init, holding a six-row ledger. A test may change
// that ledger or set the message box answer before start opens the window. Tests then drive the
// widgets by object name and check three things: the dataset from view(), the grids' models and
// current indexes, and the rows stored in the file. m_app->boxes records the text and caption of
// every message box shown, and setAnswer picks the button it is answered with.
class TestQueries : public QObject
{
    Q_OBJECT

private slots:
    // The Chinese locale makes currency and dates display as the expected strings check them, for
    // example "¥2.50".
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China)); }
    void init();
    void cleanup();
    void search_data();
    void search();
    void searchOnThePrintPageNarrowsEverything();
    void unknownColumnLeavesViewClosed();
    void searchSettlesThePendingRow_data();
    void searchSettlesThePendingRow();
    void refusedPostStopsTheSearch();
    void gridColumns();
    void editingACellPostsOnLeavingTheRow();
    void computedCellsAreNotEditable();
    void ctrlDeleteAsks_data();
    void ctrlDeleteAsks();
    void insertAndAppendKeys();
    void cancelOnExit();
    void escapeTwice();
    void gridFollowsTheCurrentRow();
    void refusedPostKeepsTheGridOnTheRow();
    void currentRowAfterCancelDeleteAndSettling_data();
    void currentRowAfterCancelDeleteAndSettling();
    void typingEditsTheClickedCell_data();
    void typingEditsTheClickedCell();
    void tabStopsAtTheEnds_data();
    void tabStopsAtTheEnds();
    void ctrlDeleteInACellEditorAsks_data();
    void ctrlDeleteInACellEditorAsks();
    void pasteIntoACellTakesOneLine_data();
    void pasteIntoACellTakesOneLine();
    void cellsShowTheirValueOrAMark_data();
    void cellsShowTheirValueOrAMark();
    void staleRowOffersTheStoredRow_data();
    void staleRowOffersTheStoredRow();
    void refusedPostOnAllReturnsToTheCell_data();
    void refusedPostOnAllReturnsToTheCell();
    void refusedCellTextStaysInItsEditor_data();
    void refusedCellTextStaysInItsEditor();

private:
    // Kept apart from init, so a test can first add rows, add the negative stock-in refusal,
    // update dates or set the box answer, before the window reads the ledger.
    void start();
    // Looks the grid up by object name; "DBGrid1" is the query page's grid and "DBGrid3" the print
    // page's.
    DBGrid *grid(const char *name = "DBGrid1") const { return m_app->form->findChild<DBGrid *>(QString::fromLatin1(name)); }
    QueryDataset *view() const { return m_app->view(); }
    QStringList contractsInView() const;
    // Page 0 is the entry page, 1 the query page and 2 the print page, as the data comments and
    // focusGrid use them.
    void showPage(int index) const
    {
        m_app->form->findChild<QTabWidget *>(QStringLiteral("PageControl1"))->setCurrentIndex(index);
    }
    // Called after each scripted step, so work the previous key or click left queued is done
    // before the next step and before the checks.
    void idle() { test::runUntilIdle(); }
    // Shows the page of a grid ("DBGrid1": query page, "DBGrid3": print page) and focuses the grid.
    DBGrid *focusGrid(const QString &name)
    {
        showPage(name == u"DBGrid1" ? 1 : 2);
        DBGrid *g = grid(qPrintable(name));
        g->setFocus();
        return g;
    }
    // Returns the first column whose dataset field has the given name, or -1 when none does. Only
    // DBGrid1's model is searched; the tests use the same index on DBGrid3 as well.
    int columnOf(const QString &field) const
    {
        for (int c = 0; c < grid()->model()->columnCount(); ++c)
            if (grid()->datasetModel()->fieldAt(c)->name() == field)
                return c;
        return -1;
    }
    // Clicks the centre of the cell's visual rectangle, so the cell must be visible in the
    // viewport at the time.
    void click(DBGrid *g, int row, int column)
    {
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(row, column)).center());
    }
    // Key events go to whatever holds the focus, usually an open cell editor, and to the grid only
    // when nothing does.
    QWidget *keys(DBGrid *g) const { return QApplication::focusWidget() ? QApplication::focusWidget() : g; }
    void key(DBGrid *g, const QString &step);
    // Reads one column of the stored row with the given rowid, straight from the file. The first
    // value is returned, or an empty string when no row matches. Tests read row N of the view as
    // rowid N.
    QString stored(const QString &column, int rowid) const
    {
        return m_app->ledger.query(QStringLiteral("select \"%1\" from xmb where rowid = %2").arg(column).arg(rowid)).value(0);
    }

    std::unique_ptr<test::MainWindowFixture> m_app;
};

void TestQueries::init()
{
    m_app = std::make_unique<test::MainWindowFixture>();
    // Six rows: A1, B2, A1 again, an empty text, a null and a text full of apostrophes. 数量1 runs 1
    // to 6, so a row's quantity tells where it came from, and every 收入 is 2.5.
    const QVariantList contracts = {QStringLiteral("A1"), QStringLiteral("B2"), QStringLiteral("A1"), QStringLiteral(""),
                                    QVariant(), QStringLiteral("x' or '1'='1")};
    int quantity = 1;
    for (const QVariant &contract : contracts)
        m_app->ledger.addRow(QStringLiteral("合同号, 数量1, 收入"), {contract, quantity++, 2.5});
}

void TestQueries::cleanup()
{
    m_app.reset();
}

void TestQueries::start()
{
    m_app->open();
}

// Lists the contract of every row in view(). "NULL" marks a null, so it differs from the empty
// text, which shows as an empty string.
QStringList TestQueries::contractsInView() const
{
    QStringList contracts;
    const Field *contract = view()->fieldByName(QStringLiteral("合同号"));
    for (int i = 0; i < view()->recordCount(); ++i) {
        const Row row = view()->rowAt(i);
        contracts << (contract->isNull(row) ? QStringLiteral("NULL") : contract->displayText(row));
    }
    return contracts;
}

void TestQueries::search_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("exact") << "A1" << QStringList{QStringLiteral("A1"), QStringLiteral("A1")};
    QTest::newRow("blanks around") << "  A1 \t" << QStringList{QStringLiteral("A1"), QStringLiteral("A1")};
    QTest::newRow("empty text, not Null") << "" << QStringList{QString()};
    QTest::newRow("apostrophe is only text") << "x' or '1'='1" << QStringList{QStringLiteral("x' or '1'='1")};
    QTest::newRow("no match") << "ZZ" << QStringList();
    QTest::newRow("ideographic blank stays") << QStringLiteral("A1\u3000") << QStringList();
}

void TestQueries::search()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, found);
    start();
    showPage(1);
    auto *edit = m_app->form->findChild<QLineEdit *>(QStringLiteral("Edit1"));
    edit->setText(typed);
    // BitBtn14 searches the 合同号 column for Edit1's text. No message box may appear, even when
    // nothing is found.
    QTest::mouseClick(m_app->form->findChild<QPushButton *>(QStringLiteral("BitBtn14")), Qt::LeftButton);
    QCOMPARE(m_app->boxes.texts, QStringList());
    QCOMPARE(contractsInView(), found);
    QCOMPARE(grid()->model()->rowCount(), found.size());
    QCOMPARE(edit->text(), typed); // the edit box keeps its text
    // Even with no rows found, the view sits at position 0 and reports bof. An empty result also
    // reports eof, and remove then throws DatabaseError.
    QCOMPARE(view()->currentPosition(), 0);
    QVERIFY(view()->bof());
    if (found.isEmpty()) {
        QVERIFY(view()->eof());
        QVERIFY_THROWS_EXCEPTION(DatabaseError, view()->remove());
    }
    // "全部" brings every row back.
    QTest::mouseClick(m_app->form->findChild<QPushButton *>(QStringLiteral("BitBtn15")), Qt::LeftButton);
    QCOMPARE(view()->recordCount(), 6);
}

void TestQueries::searchOnThePrintPageNarrowsEverything()
{
    start();
    showPage(2);
    // The print page's own edit and button (Edit3 and BitBtn18) run the search.
    m_app->form->findChild<QLineEdit *>(QStringLiteral("Edit3"))->setText(QStringLiteral("A1"));
    QTest::mouseClick(m_app->form->findChild<QPushButton *>(QStringLiteral("BitBtn18")), Qt::LeftButton);
    // Both grids, the entry page and navigation hold the rows found.
    QCOMPARE(grid("DBGrid3")->model()->rowCount(), 2);
    // DBEdit2 shows 数量1 of the current row: 1 and then 3 for the two A1 rows, rows 1 and 3. A
    // further next() reaches eof.
    QCOMPARE(grid("DBGrid1")->model()->rowCount(), 2);
    QCOMPARE(m_app->form->findChild<DBEdit *>(QStringLiteral("DBEdit2"))->text(), QStringLiteral("1"));
    view()->next();
    QCOMPARE(m_app->form->findChild<DBEdit *>(QStringLiteral("DBEdit2"))->text(), QStringLiteral("3"));
    view()->next();
    QVERIFY(view()->eof());
    // BitBtn19 on the print page brings all six rows back in the query page's grid too.
    QTest::mouseClick(m_app->form->findChild<QPushButton *>(QStringLiteral("BitBtn19")), Qt::LeftButton);
    QCOMPARE(grid("DBGrid1")->model()->rowCount(), 6);
}

void TestQueries::unknownColumnLeavesViewClosed()
{
    start();
    // A column text that is no plain column name, here one with extra SQL after it, throws
    // ProviderError. The view is left closed: grid empty, entry field blank.
    QVERIFY_THROWS_EXCEPTION(ProviderError, m_app->form->search(QStringLiteral("合同号 or 1=1 --"), QStringLiteral("A1")));
    QVERIFY(!view()->isActive());
    QCOMPARE(grid()->model()->rowCount(), 0);
    QCOMPARE(m_app->form->findChild<DBEdit *>(QStringLiteral("DBEdit4"))->text(), QString());
    // 毛利 is a grid title but not a searchable column here, so it is refused too. Blanks around a
    // real column name are accepted on the next call.
    QVERIFY_THROWS_EXCEPTION(ProviderError, m_app->form->search(QStringLiteral("毛利"), QStringLiteral("0")));
    m_app->form->search(QStringLiteral(" 合同号 "), QStringLiteral("B2")); // a later search replaces it
    QCOMPARE(contractsInView(), QStringList{QStringLiteral("B2")});
    m_app->form->dispall();
    QCOMPARE(view()->recordCount(), 6);
}

// stored is the number of rows in the file afterwards. A typed new row is posted before the
// search, giving 7 rows, and "new" is found. An untouched new row is dropped, leaving 6. A changed
// edit posts row 1's contract as "new", so it is found. An unchanged edit posts nothing.
void TestQueries::searchSettlesThePendingRow_data()
{
    // How the row was left, and what "查询" for "new" or "全部" makes of it.
    QTest::addColumn<QString>("pending");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("found");
    QTest::addColumn<int>("stored");
    QTest::newRow("typed new row, search") << "insert typed" << "BitBtn14" << QStringList{QStringLiteral("new")} << 7;
    QTest::newRow("typed new row, 全部") << "insert typed" << "BitBtn15" << QStringList() << 7;
    QTest::newRow("untouched new row, search") << "insert" << "BitBtn14" << QStringList() << 6;
    QTest::newRow("untouched new row, 全部") << "insert" << "BitBtn15" << QStringList() << 6;
    QTest::newRow("changed row, search") << "edit typed" << "BitBtn14" << QStringList{QStringLiteral("new")} << 6;
    QTest::newRow("unchanged edit, search") << "edit" << "BitBtn14" << QStringList() << 6;
}

void TestQueries::searchSettlesThePendingRow()
{
    QFETCH(QString, pending);
    QFETCH(QString, button);
    QFETCH(QStringList, found);
    QFETCH(int, stored);
    start();
    // The row is typed on the entry page; the text is still in the editor.
    auto *contract = m_app->form->findChild<DBEdit *>(QStringLiteral("DBEdit4"));
    if (pending.startsWith(u"insert"))
        view()->insert();
    else
        view()->edit();
    if (pending.endsWith(u"typed")) {
        contract->setFocus();
        contract->selectAll();
        QTest::keyClicks(contract, QStringLiteral("new"));
    }
    m_app->form->findChild<QLineEdit *>(QStringLiteral("Edit1"))->setText(QStringLiteral("new"));
    // Whichever button is clicked, the pending row must be settled silently. The view must end in
    // Browse with the expected number of stored rows.
    QTest::mouseClick(m_app->form->findChild<QPushButton *>(button), Qt::LeftButton);
    QCOMPARE(m_app->boxes.texts, QStringList());
    QCOMPARE(view()->state(), State::Browse);
    QCOMPARE(m_app->ledger.count(), stored);
    // After a search the contracts found are compared. After 全部 every stored row must be listed.
    if (button == u"BitBtn14")
        QCOMPARE(contractsInView(), found);
    else
        QCOMPARE(view()->recordCount(), stored);
}

void TestQueries::refusedPostStopsTheSearch()
{
    m_app->ledger.refuseNegativeStockIn();
    m_app->ledger.addRow(QStringLiteral("合同号, 数量1"), {QStringLiteral("A1"), 1});
    start();
    showPage(1);
    view()->insert();
    view()->fieldByName(QStringLiteral("合同号"))->setText(QStringLiteral("A1"));
    view()->fieldByName(QStringLiteral("数量1"))->setText(QStringLiteral("-5"));
    m_app->form->findChild<QLineEdit *>(QStringLiteral("Edit1"))->setText(QStringLiteral("ZZ"));
    // Both search and 全部 are tried. Each must show one message with the constraint error and run
    // nothing: the new row stays pending with -5. The view still lists the stored A1 and the
    // pending A1, and the file keeps one row.
    for (const char *name : {"BitBtn14", "BitBtn15"}) {
        m_app->boxes.texts.clear();
        QTest::mouseClick(m_app->form->findChild<QPushButton *>(QString::fromLatin1(name)), Qt::LeftButton);
        QCOMPARE(m_app->boxes.texts.size(), 1);
        QVERIFY2(m_app->boxes.texts[0].contains(QStringLiteral("CHECK constraint failed")), qPrintable(m_app->boxes.texts[0]));
        // The row stays pending with its values and the view shows what it showed.
        QCOMPARE(view()->state(), State::Insert);
        QCOMPARE(view()->fieldByName(QStringLiteral("数量1"))->displayText(), QStringLiteral("-5"));
        QCOMPARE(contractsInView(), (QStringList{QStringLiteral("A1"), QStringLiteral("A1")}));
        QCOMPARE(grid()->model()->rowCount(), 2);
        QCOMPARE(m_app->ledger.count(), 1);
    }
    // Corrected, the row is posted and the search runs.
    view()->fieldByName(QStringLiteral("数量1"))->setText(QStringLiteral("5"));
    QTest::mouseClick(m_app->form->findChild<QPushButton *>(QStringLiteral("BitBtn14")), Qt::LeftButton);
    QCOMPARE(m_app->ledger.count(), 2);
    QCOMPARE(contractsInView(), QStringList());
}

void TestQueries::gridColumns()
{
    start();
    DBGrid *g = grid();
    QCOMPARE(g->model()->columnCount(), 15);
    QStringList titles;
    for (int c = 0; c < 15; ++c)
        titles << g->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    QCOMPARE(titles.join(u','), QStringLiteral("合同号,凭证号,日期,卡号,产品名称,入库数量,入库单价,入库金额,销售数量,"
                                               "收汇（美元）,汇率,销售金额,结存数量,结存金额,毛利"));
    // A column is as wide as its character count in '0's plus 4 pixels, or its title plus 4 if
    // that is wider. Column 0, for example, takes the larger of 6 zeros and 合同号.
    const int zero = g->fontMetrics().horizontalAdvance(u'0');
    const QFontMetrics titleMetrics(g->horizontalHeader()->font());
    const int widths[] = {6, 8, 9, 10, 16, 7, 8, 12, 7, 11, 8, 12, 7, 12, 11};
    for (int c = 0; c < 15; ++c) {
        const int expected = std::max(widths[c] * zero + 4, titleMetrics.horizontalAdvance(titles[c]) + 4);
        QCOMPARE(g->columnWidth(c), expected);
    }
    QCOMPARE(g->verticalHeader()->defaultSectionSize(), g->fontMetrics().height() + 4);
    QCOMPARE(g->model()->data(g->model()->index(0, 7), Qt::DisplayRole).toString(), QStringLiteral("¥2.50"));
    QCOMPARE(g->model()->data(g->model()->index(0, 7), Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight,
             Qt::AlignRight);
}

void TestQueries::editingACellPostsOnLeavingTheRow()
{
    start();
    showPage(1);
    DBGrid *g = grid();
    g->setFocus();
    // Column 5 is 入库数量, which is 数量1, of the first row.
    g->setCurrentIndex(g->model()->index(0, 5)); // 入库数量 of the first row
    QTest::keyClicks(g, QStringLiteral("2")); // opens the cell editor, replacing the cell's text
    QCOMPARE(view()->state(), State::Edit);
    // Down is sent to the cell editor that has the focus. Leaving the row posts it, so the view
    // returns to Browse on position 1 and the file holds 2.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QCOMPARE(view()->state(), State::Browse);
    QCOMPARE(view()->currentPosition(), 1);
    QCOMPARE(m_app->ledger.query(QStringLiteral("select \"数量1\" from xmb where rowid = 1")), QStringList{QStringLiteral("2")});
    QCOMPARE(g->model()->data(g->model()->index(0, 7), Qt::DisplayRole).toString(), QStringLiteral("¥5.00"));
    QCOMPARE(m_app->boxes.texts, QStringList());
}

void TestQueries::computedCellsAreNotEditable()
{
    start();
    const QAbstractItemModel *model = grid()->model();
    // The computed columns are read-only: 入库金额, 销售金额, 结存数量, 结存金额 and 毛利. Stored fields such as
    // 合同号, 入库数量, 入库单价 and 汇率 can be edited.
    for (int c : {7, 11, 12, 13, 14})
        QVERIFY(!(model->flags(model->index(0, c)) & Qt::ItemIsEditable));
    for (int c : {0, 5, 6, 10})
        QVERIFY(model->flags(model->index(0, c)) & Qt::ItemIsEditable);
}

void TestQueries::ctrlDeleteAsks_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("left");
    QTest::newRow("确定") << "确定" << 5;
    QTest::newRow("取消") << "取消" << 6;
}

void TestQueries::ctrlDeleteAsks()
{
    QFETCH(QString, answer);
    QFETCH(int, left);
    // The answer is set before the window opens, so the confirmation asked by Ctrl+Delete is
    // answered with it: 确定 deletes the current row, 取消 keeps all six.
    m_app->boxes.setAnswer(answer);
    start();
    showPage(1);
    grid()->setFocus();
    QTest::keyClick(grid(), Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(m_app->boxes.texts, QStringList{QStringLiteral("删除当前记录吗?")});
    QCOMPARE(m_app->boxes.captions, QStringList{QStringLiteral("确认")});
    QCOMPARE(m_app->ledger.count(), left);
    QCOMPARE(view()->recordCount(), left);
}

void TestQueries::insertAndAppendKeys()
{
    start();
    showPage(1);
    DBGrid *g = grid();
    g->setFocus();
    view()->next(); // second row
    // Insert on the second row opens the new row at that same position. The grid grows to 7 rows
    // with the new row current.
    QTest::keyClick(g, Qt::Key_Insert);
    QCOMPARE(view()->state(), State::Insert);
    QCOMPARE(view()->currentPosition(), 1);
    QCOMPARE(g->currentIndex().row(), 1);
    QCOMPARE(g->model()->rowCount(), 7);
    // Escape on a new row with nothing typed removes it again, back to 6 rows.
    QTest::keyClick(g, Qt::Key_Escape); // nothing typed: the new row goes
    QCOMPARE(g->model()->rowCount(), 6);
    // The down arrow on the last row opens a new row after it.
    QTest::keyClick(g, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(view()->currentPosition(), 5);
    QTest::keyClick(g, Qt::Key_Down);
    QCOMPARE(view()->state(), State::Insert);
    QCOMPARE(view()->currentPosition(), 6);
    QCOMPARE(g->currentIndex().row(), 6);
    // Leaving the untouched appended row for the first row drops it, so nothing is written and the
    // file keeps 6 rows.
    QTest::keyClick(g, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(view()->state(), State::Browse); // the untouched row was dropped
    QCOMPARE(view()->currentPosition(), 0);
    QCOMPARE(m_app->ledger.count(), 6);
}

void TestQueries::cancelOnExit()
{
    start();
    showPage(1);
    grid()->setFocus();
    QTest::keyClick(grid(), Qt::Key_Insert);
    QCOMPARE(view()->state(), State::Insert);
    // Focus moving out of the grid to the search box cancels the untouched new row.
    m_app->form->findChild<QLineEdit *>(QStringLiteral("Edit1"))->setFocus();
    QCOMPARE(view()->state(), State::Browse);
    QCOMPARE(view()->recordCount(), 6);
}

void TestQueries::escapeTwice()
{
    start();
    showPage(1);
    DBGrid *g = grid();
    g->setFocus();
    g->setCurrentIndex(g->model()->index(0, 1)); // 凭证号
    // The first typed character opens a DBEdit on 凭证号 that replaces the cell's text; the next goes
    // into that editor, giving "V9".
    QTest::keyClicks(g, QStringLiteral("V"));
    QWidget *editor = QApplication::focusWidget();
    QTest::keyClicks(editor, QStringLiteral("9"));
    QVERIFY(qobject_cast<DBEdit *>(editor));
    QCOMPARE(qobject_cast<DBEdit *>(editor)->text(), QStringLiteral("V9"));
    // The first Escape only undoes the editor's text. The field is null again but the row stays in
    // Edit. The second, sent to the grid, cancels the row, and no 凭证号 reaches the file.
    QTest::keyClick(editor, Qt::Key_Escape); // discards the typed text
    QCOMPARE(view()->state(), State::Edit);
    QVERIFY(view()->fieldByName(QStringLiteral("凭证号"))->isNull());
    QTest::keyClick(g, Qt::Key_Escape); // cancels the row's edit
    QCOMPARE(view()->state(), State::Browse);
    QCOMPARE(m_app->ledger.query(QStringLiteral("select count(*) from xmb where \"凭证号\" is not null")),
             QStringList{QStringLiteral("0")});
}

void TestQueries::gridFollowsTheCurrentRow()
{
    start();
    showPage(1);
    // Moving the dataset moves both grids. Choosing a grid row moves the dataset, the other grid
    // and the entry page, whose DBEdit2 then shows quantity 3 for row 3.
    view()->last();
    QCOMPARE(grid()->currentIndex().row(), 5);
    QCOMPARE(grid("DBGrid3")->currentIndex().row(), 5);
    grid()->setCurrentIndex(grid()->model()->index(2, 0));
    QCOMPARE(view()->currentPosition(), 2);
    QCOMPARE(grid("DBGrid3")->currentIndex().row(), 2);
    QCOMPARE(m_app->form->findChild<DBEdit *>(QStringLiteral("DBEdit2"))->text(), QStringLiteral("3"));
}

void TestQueries::refusedPostKeepsTheGridOnTheRow()
{
    m_app->ledger.refuseNegativeStockIn();
    for (int i = 0; i < 3; ++i)
        m_app->ledger.addRow(QStringLiteral("合同号, 数量1"), {QStringLiteral("R%1").arg(i), 1});
    start();
    showPage(1);
    DBGrid *g = grid();
    g->setFocus();
    g->setCurrentIndex(g->model()->index(0, 5)); // 入库数量
    // "-" opens the editor on 入库数量 and "5" completes -5. Down then tries to post the row.
    QTest::keyClicks(g, QStringLiteral("-"));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("5"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    // The refused post shows one message and leaves the row in Edit at position 0. The grid must
    // come back to row 0, which QTRY_COMPARE waits for, and the file still holds 1.
    QCOMPARE(m_app->boxes.texts.size(), 1);
    QVERIFY2(m_app->boxes.texts[0].contains(QStringLiteral("CHECK constraint failed")), qPrintable(m_app->boxes.texts.value(0)));
    QCOMPARE(view()->state(), State::Edit);
    QCOMPARE(view()->currentPosition(), 0);
    QTRY_COMPARE(g->currentIndex().row(), 0);
    QCOMPARE(m_app->ledger.query(QStringLiteral("select \"数量1\" from xmb where rowid = 1")), QStringList{QStringLiteral("1")});
}

void TestQueries::currentRowAfterCancelDeleteAndSettling_data()
{
    // The six rows have 入库数量 1 … 6; the steps start on the row given and
    // are keys and clicks in the query page's grid, or the edit menu's
    // 删除记录 ("menu-delete"). "page0" shows the entry page instead.
    QTest::addColumn<int>("from");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<int>("quantity"); // of the current row afterwards
    QTest::addColumn<int>("rows");
    auto row = [](int from, const char *steps, int quantity, int rows) {
        QTest::addRow("row %d: %s", from + 1, steps) << from << QString::fromLatin1(steps) << quantity << rows;
    };
    row(0, "ctrl-delete", 2, 5);
    row(2, "ctrl-delete", 4, 5);
    row(5, "ctrl-delete", 5, 5);
    row(1, "menu-delete", 3, 5);
    row(1, "page0 menu-delete", 3, 5);
    row(5, "page0 menu-delete", 5, 5);
    row(0, "insert escape escape", 1, 6);
    row(2, "insert escape escape", 3, 6);
    row(5, "insert escape escape", 6, 6);
    row(2, "insert menu-delete", 3, 6);
    row(0, "insert down", 2, 6);
    row(2, "insert down", 4, 6);
    row(2, "insert up", 2, 6);
    row(5, "insert up", 5, 6);
    row(2, "insert ctrl-home", 1, 6);
    row(2, "insert ctrl-end", 6, 6);
    row(2, "insert click3", 3, 6); // the clicked row, whatever the dropped row did to positions
    row(2, "insert click4", 4, 6);
    row(2, "insert click1", 2, 6);
    row(5, "down escape escape", 6, 6);
    row(5, "down up", 5, 6);
    row(2, "ctrl-delete ctrl-delete", 5, 4);
}

void TestQueries::currentRowAfterCancelDeleteAndSettling()
{
    QFETCH(int, from);
    QFETCH(QString, steps);
    QFETCH(int, quantity);
    QFETCH(int, rows);
    // Every deletion in these cases is confirmed, so the expected counts assume 确定.
    m_app->boxes.setAnswer(QStringLiteral("确定"));
    start();
    showPage(1);
    DBGrid *g = grid();
    g->setFocus();
    // A click on column 0 of the starting row makes it current before the steps run.
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(from, 0)).center());
    QCOMPARE(view()->currentPosition(), from);
    for (const QString &step : steps.split(u' ')) {
        // The target is chosen afresh for each step, because an earlier step may have opened or
        // closed a cell editor.
        QWidget *keys = QApplication::focusWidget() ? QApplication::focusWidget() : g;
        if (step == u"ctrl-delete")
            QTest::keyClick(g, Qt::Key_Delete, Qt::ControlModifier);
        else if (step == u"menu-delete") {
            // aboutToShow is emitted first, as opening the edit menu would, and then N16 is
            // triggered. This is the sequence the data comment calls 删除记录.
            emit m_app->form->findChild<QMenu *>(QStringLiteral("N2"))->aboutToShow(); // the edit menu opens
            m_app->form->findChild<QAction *>(QStringLiteral("N16"))->trigger();
        }
        else if (step == u"page0")
            showPage(0);
        else if (step == u"insert")
            QTest::keyClick(keys, Qt::Key_Insert);
        else if (step == u"escape")
            QTest::keyClick(keys, Qt::Key_Escape);
        else if (step == u"down")
            QTest::keyClick(keys, Qt::Key_Down);
        else if (step == u"up")
            QTest::keyClick(keys, Qt::Key_Up);
        else if (step == u"ctrl-home")
            QTest::keyClick(keys, Qt::Key_Home, Qt::ControlModifier);
        else if (step == u"ctrl-end")
            QTest::keyClick(keys, Qt::Key_End, Qt::ControlModifier);
        else if (step.startsWith(u"click")) {
            // The number after "click" is a 0-based grid row; column 1 is used.
            const QModelIndex cell = g->model()->index(step.mid(5).toInt(), 1);
            QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(cell).center());
        } else
            QFAIL(qPrintable(step));
        idle();
    }
    QCOMPARE(view()->state(), State::Browse);
    QCOMPARE(view()->fieldByName(QStringLiteral("数量1"))->asInteger(), quantity);
    QCOMPARE(view()->recordCount(), rows);
    QCOMPARE(m_app->ledger.count(), rows);
    // Both grids and the entry page show the dataset's current row.
    QCOMPARE(g->currentIndex().row(), view()->currentPosition());
    QCOMPARE(grid("DBGrid3")->currentIndex().row(), view()->currentPosition());
    QCOMPARE(m_app->form->findChild<DBEdit *>(QStringLiteral("DBEdit2"))->text(), QString::number(quantity));
}

// A step of a key sequence: "ctrl-end", "shift-tab", "ctrl-shift-tab", "f2", a
// named key, or characters to type.
void TestQueries::key(DBGrid *g, const QString &step)
{
    // Maps each named step to the key and modifiers it sends. Shift+Tab is sent as Key_Backtab
    // with Shift, the way the keyboard delivers it.
    static const QHash<QString, std::pair<Qt::Key, Qt::KeyboardModifiers>> named = {
        {QStringLiteral("ctrl-end"), {Qt::Key_End, Qt::ControlModifier}},
        {QStringLiteral("ctrl-home"), {Qt::Key_Home, Qt::ControlModifier}},
        {QStringLiteral("end"), {Qt::Key_End, Qt::NoModifier}},
        {QStringLiteral("home"), {Qt::Key_Home, Qt::NoModifier}},
        {QStringLiteral("tab"), {Qt::Key_Tab, Qt::NoModifier}},
        {QStringLiteral("shift-tab"), {Qt::Key_Backtab, Qt::ShiftModifier}},
        {QStringLiteral("ctrl-shift-tab"), {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier}},
        {QStringLiteral("up"), {Qt::Key_Up, Qt::NoModifier}},
        {QStringLiteral("down"), {Qt::Key_Down, Qt::NoModifier}},
        {QStringLiteral("f2"), {Qt::Key_F2, Qt::NoModifier}},
        {QStringLiteral("ctrl-delete"), {Qt::Key_Delete, Qt::ControlModifier}},
    };
    if (named.contains(step)) {
        const auto [k, modifiers] = named.value(step);
        QTest::keyClick(keys(g), k, modifiers);
    } else {
        // One character at a time, each to the widget that has the focus then.
        for (const QChar c : step)
            QTest::keyClick(keys(g), c.toLatin1());
    }
}

void TestQueries::typingEditsTheClickedCell_data()
{
    QTest::addColumn<QString>("grid");
    QTest::addColumn<int>("row");
    for (const char *name : {"DBGrid1", "DBGrid3"})
        for (int row : {0, 2})
            QTest::addRow("%s row %d", name, row + 1) << QString::fromLatin1(name) << row;
}

void TestQueries::typingEditsTheClickedCell()
{
    // A click on 入库数量 of the current row, "666" typed at once, then Down:
    // the figures go into the clicked cell, none of them searches the column
    // (row 6 holds 6).
    QFETCH(QString, grid);
    QFETCH(int, row);
    start();
    DBGrid *g = focusGrid(grid);
    const int quantity = columnOf(QStringLiteral("数量1"));
    click(g, row, quantity);
    click(g, row, quantity);
    QCOMPARE(view()->currentPosition(), row);
    for (const QChar c : QStringLiteral("666"))
        QTest::keyClick(keys(g), c.toLatin1());
    QCOMPARE(view()->currentPosition(), row);
    key(g, QStringLiteral("down"));
    QCOMPARE(m_app->boxes.texts, QStringList());
    // Down posts the edit: the clicked row stores 666, row 6 keeps 6, and the grid moves one row
    // down.
    QCOMPARE(stored(QStringLiteral("数量1"), row + 1), QStringLiteral("666"));
    QCOMPARE(stored(QStringLiteral("数量1"), 6), QStringLiteral("6"));
    QCOMPARE(view()->currentPosition(), row + 1);
}

void TestQueries::tabStopsAtTheEnds_data()
{
    // Keys from a clicked cell; where the grid is afterwards and what the
    // ledger holds.
    QTest::addColumn<QString>("grid");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<int>("row");    // current row afterwards
    QTest::addColumn<int>("column"); // current column afterwards
    QTest::addColumn<QString>("first"); // row 1's stored 合同号 afterwards
    QTest::addColumn<QString>("last");  // row 6's
    for (const char *name : {"DBGrid1", "DBGrid3"}) {
        const QString g = QString::fromLatin1(name);
        QTest::addRow("%s Ctrl+End End Tab TEND Up", name)
            << g << "ctrl-end end tab TEND up" << 4 << 14 << "A1" << "x' or '1'='1";
        QTest::addRow("%s Ctrl+Home Home Shift+Tab HOME Down", name)
            << g << "ctrl-home home shift-tab HOME down" << 1 << 0 << "HOME" << "x' or '1'='1";
        QTest::addRow("%s typed, Ctrl+Shift+Tab posting", name)
            << g << "ctrl-home home Q ctrl-shift-tab" << 0 << 0 << "Q" << "x' or '1'='1";
        QTest::addRow("%s typed, Shift+Tab posting", name)
            << g << "ctrl-home home R shift-tab" << 0 << 0 << "R" << "x' or '1'='1";
        QTest::addRow("%s last row, typed, Tab", name)
            << g << "ctrl-end home S tab tab" << 5 << 2 << "A1" << "S";
    }
}

void TestQueries::tabStopsAtTheEnds()
{
    QFETCH(QString, grid);
    QFETCH(QString, steps);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, first);
    QFETCH(QString, last);
    start();
    DBGrid *g = focusGrid(grid);
    // Clicking a cell that is not current only moves to it, so the grid keeps the focus for the
    // scripted keys.
    click(g, 0, 1); // not the current cell: no editor opens
    QVERIFY(QApplication::focusWidget() == g);
    for (const QString &step : steps.split(u' '))
        key(g, step);
    idle();
    // settle writes any pending row, so the file can be compared. The count must stay 6, because
    // no key here adds a row.
    view()->settle(); // whatever is pending is written, to compare the file
    QCOMPARE(m_app->boxes.texts, QStringList());
    QCOMPARE(view()->currentPosition(), row);
    QCOMPARE(g->currentIndex().row(), row);
    QCOMPARE(g->currentIndex().column(), column);
    QCOMPARE(stored(QStringLiteral("合同号"), 1), first);
    QCOMPARE(stored(QStringLiteral("合同号"), 6), last);
    QCOMPARE(m_app->ledger.count(), 6);
}

void TestQueries::ctrlDeleteInACellEditorAsks_data()
{
    // How the cell editor was opened on 日期 of row 2, and the answer.
    QTest::addColumn<QString>("grid");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("answer");
    for (const char *name : {"DBGrid1", "DBGrid3"})
        for (const char *answer : {"确定", "取消"}) {
            const QString g = QString::fromLatin1(name);
            // F2 opens the editor on 日期 directly. In the other case, Shift+Tab moves to 凭证号, V
            // opens and fills its editor, and Tab moves on to 日期.
            QTest::addRow("%s F2 %s", name, answer) << g << "f2" << QString::fromUtf8(answer);
            QTest::addRow("%s typed then Tab %s", name, answer) << g << "shift-tab V tab" << QString::fromUtf8(answer);
        }
}

void TestQueries::ctrlDeleteInACellEditorAsks()
{
    QFETCH(QString, grid);
    QFETCH(QString, steps);
    QFETCH(QString, answer);
    // Every row gets a date first, so the last check can show that no answer leaves any row
    // without one.
    m_app->ledger.exec(QStringLiteral("update xmb set \"日期\" = '2024-10-10 00:00:00'"));
    m_app->boxes.setAnswer(answer);
    start();
    DBGrid *g = focusGrid(grid);
    click(g, 1, columnOf(QStringLiteral("日期")));
    for (const QString &step : steps.split(u' '))
        key(g, step);
    auto *editor = qobject_cast<DBEdit *>(QApplication::focusWidget());
    QVERIFY(editor);
    QCOMPARE(editor->dataField(), QStringLiteral("日期"));
    const QString before = editor->text();
    key(g, QStringLiteral("ctrl-delete"));
    QCOMPARE(m_app->boxes.texts, QStringList{QStringLiteral("删除当前记录吗?")});
    QCOMPARE(m_app->boxes.captions, QStringList{QStringLiteral("确认")});
    // 确定 deletes row 2 from the view and from the file. 取消 must leave the editor's text and, after
    // a move, the stored date as they were.
    if (answer == u"确定") {
        QCOMPARE(m_app->ledger.count(), 5);
        QCOMPARE(m_app->ledger.query(QStringLiteral("select count(*) from xmb where rowid = 2")), QStringList{QStringLiteral("0")});
        QCOMPARE(view()->recordCount(), 5);
    } else {
        // Nothing changed: the editor keeps its text and a move keeps the date.
        QCOMPARE(editor->text(), before);
        key(g, QStringLiteral("down"));
        QCOMPARE(m_app->ledger.count(), 6);
        QCOMPARE(stored(QStringLiteral("日期"), 2), QStringLiteral("2024-10-10 00:00:00"));
    }
    QCOMPARE(m_app->ledger.query(QStringLiteral("select count(*) from xmb where \"日期\" is null")), QStringList{QStringLiteral("0")});
}

void TestQueries::pasteIntoACellTakesOneLine_data()
{
    QTest::addColumn<QString>("grid");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("kept");
    for (const char *name : {"DBGrid1", "DBGrid3"}) {
        // Each kind of line break becomes one space: LF, the CRLF pair, CR and the line separator
        // U+2028. So "甲\r\n乙" is kept as "甲 乙".
        QTest::addRow("%s LF", name) << QString::fromLatin1(name) << QStringLiteral("第一行\n第二行") << QStringLiteral("第一行 第二行");
        QTest::addRow("%s CRLF", name) << QString::fromLatin1(name) << QStringLiteral("甲\r\n乙") << QStringLiteral("甲 乙");
        QTest::addRow("%s CR and LS", name) << QString::fromLatin1(name) << QStringLiteral("a\rb\u2028c") << QStringLiteral("a b c");
    }
}

void TestQueries::pasteIntoACellTakesOneLine()
{
    QFETCH(QString, grid);
    QFETCH(QString, pasted);
    QFETCH(QString, kept);
    start();
    DBGrid *g = focusGrid(grid);
    click(g, 0, columnOf(QStringLiteral("产品名称")));
    key(g, QStringLiteral("f2"));
    auto *editor = qobject_cast<DBEdit *>(QApplication::focusWidget());
    QVERIFY(editor);
    // selectAll makes the paste replace the product name. Down then posts the one-line text to the
    // file.
    editor->selectAll();
    QGuiApplication::clipboard()->setText(pasted);
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(editor->text(), kept);
    key(g, QStringLiteral("down"));
    QCOMPARE(m_app->boxes.texts, QStringList());
    QCOMPARE(stored(QStringLiteral("产品名称"), 1), kept);
}

void TestQueries::cellsShowTheirValueOrAMark_data()
{
    // A value given to row 1 and how the grid shows it: whole (perhaps in a
    // smaller face), "###" for a figure that does not fit, or cut with "…".
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("column"); // field of the cell looked at
    QTest::addColumn<QString>("shown");  // "whole", "mark" or "cut"
    // 合计 is only the column looked at. Its value follows from the 收入 set on row 1, so those cases
    // check the amount column's fitting.
    const QString quantity = QStringLiteral("数量1"), price = QStringLiteral("收入"), amount = QStringLiteral("合计");
    QTest::newRow("smallest quantity") << quantity << "-2147483648" << quantity << "mark";
    QTest::newRow("largest quantity") << quantity << "2147483647" << quantity << "mark";
    QTest::newRow("short negative quantity") << quantity << "-1234" << quantity << "whole";
    QTest::newRow("widest price") << price << "99999999999.9999" << price << "mark";
    QTest::newRow("widest negative price") << price << "-99999999999.9999" << price << "mark";
    QTest::newRow("amount of eight figures") << price << "11827826" << amount << "whole";
    QTest::newRow("negative amount of eight figures") << price << "-82841323.52" << amount << "whole";
    QTest::newRow("widest amount") << price << "99999999999.9999" << amount << "mark";
    QTest::newRow("widest negative amount") << price << "-99999999999.9999" << amount << "mark";
    QTest::newRow("date and time") << "日期" << "2024-10-10 12:34:56" << "日期" << "mark";
    QTest::newRow("date") << "日期" << "2024-10-10" << "日期" << "whole";
    QTest::newRow("card of ten") << "卡号" << "C783212345" << "卡号" << "whole";
    QTest::newRow("long product name") << "产品名称" << "高速线材 HPB300 Φ8 盘螺 三级螺纹钢 国标 直条 9米定尺"
                                       << "产品名称" << "cut";
    QTest::newRow("long contract") << "合同号" << "KS2023-00004-0000000001-补充协议-第二批-北方分公司"
                                   << "合同号" << "cut";
}

void TestQueries::cellsShowTheirValueOrAMark()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, column);
    QFETCH(QString, shown);
    start();
    // The value is posted to row 1 through the dataset, and each grid is then asked how it fits
    // the cell.
    view()->edit();
    view()->fieldByName(field)->setText(value);
    view()->post();
    for (const char *name : {"DBGrid1", "DBGrid3"}) {
        DBGrid *g = focusGrid(QString::fromLatin1(name));
        const QModelIndex cell = g->model()->index(0, columnOf(column));
        const QString display = view()->fieldByName(column)->displayText();
        const FittedText fitted = g->shownText(cell);
        // "whole" shows the display text unchanged. "mark" shows only '#'. "cut" shows a leading
        // part of the display text ending in "…", and at least one character before it.
        if (shown == u"whole") {
            QCOMPARE(fitted.text, display);
            QVERIFY(fitted.whole);
        } else if (shown == u"mark") {
            QVERIFY2(!fitted.text.isEmpty() && fitted.text.count(u'#') == fitted.text.size(), qPrintable(fitted.text));
            QVERIFY(!fitted.whole);
        } else {
            QVERIFY2(fitted.text.endsWith(u'…') && fitted.text.size() > 1, qPrintable(fitted.text));
            QVERIFY2(display.startsWith(fitted.text.chopped(1)), qPrintable(fitted.text));
            QVERIFY(!fitted.whole);
        }
        // What is drawn fits the cell at a legible size.
        QFont face = g->font();
        face.setPixelSize(int(fitted.size));
        // The drawn size may shrink to three quarters of the grid's font size, rounded up. A
        // 12-pixel font, for example, may go down to 9. The text must fit the column less one
        // pixel.
        QVERIFY(fitted.size >= std::ceil(g->font().pixelSize() * 0.75));
        QVERIFY(QFontMetrics(face).horizontalAdvance(fitted.text) <= g->columnWidth(cell.column()) - 1);
        // A value not shown whole is in the cell's tool tip.
        const QPoint at = g->visualRect(cell).center();
        // A tool tip event at the cell's centre. A value not shown whole must appear there in
        // full. A whole value must not bring up its own text as a tip.
        QHelpEvent help(QEvent::ToolTip, at, g->viewport()->mapToGlobal(at));
        QApplication::sendEvent(g->viewport(), &help);
        if (fitted.whole)
            QVERIFY(!QToolTip::isVisible() || QToolTip::text() != display || display.isEmpty());
        else
            QTRY_COMPARE(QToolTip::text(), display);
        // The tip is hidden, so the second grid's check starts with none showing.
        QToolTip::hideText();
    }
}

void TestQueries::staleRowOffersTheStoredRow_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("keep the change") << "保留修改";
    QTest::newRow("take the stored row") << "取回已存的行";
}

void TestQueries::staleRowOffersTheStoredRow()
{
    // Row 1 changed in the grid while another clerk changed it in the file.
    QFETCH(QString, answer);
    m_app->boxes.setAnswer(answer);
    start();
    DBGrid *g = focusGrid(QStringLiteral("DBGrid1"));
    // Row 1 is current, so the click on its 合同号 readies the cell, and "MINE" replaces the contract
    // in an editor.
    click(g, 0, 0);
    key(g, QStringLiteral("MINE"));
    // The file's row changes under the pending edit. The post on Down can no longer find the row
    // as it was read, so the message box offers the two answers.
    m_app->ledger.exec(QStringLiteral("update xmb set \"合同号\" = 'THEIRS' where rowid = 1"));
    key(g, QStringLiteral("down"));
    QCOMPARE(m_app->boxes.texts, QStringList{QStringLiteral("无法为更新定位行。一些值可能已在最后一次读取后已更改.")});
    // Either way, the file keeps the other change. Keeping our change leaves the row in Edit on
    // position 0 with MINE. Taking the stored row shows THEIRS in the view and the grid, and the
    // next Down moves on without a message.
    QCOMPARE(stored(QStringLiteral("合同号"), 1), QStringLiteral("THEIRS"));
    if (answer == u"保留修改") {
        QCOMPARE(view()->state(), State::Edit);
        QCOMPARE(view()->currentPosition(), 0);
        QCOMPARE(view()->fieldByName(QStringLiteral("合同号"))->displayText(), QStringLiteral("MINE"));
    } else {
        // The stored row in place of the change; the next move goes on.
        QCOMPARE(view()->state(), State::Browse);
        QCOMPARE(view()->fieldByName(QStringLiteral("合同号"))->displayText(), QStringLiteral("THEIRS"));
        QCOMPARE(g->model()->data(g->model()->index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("THEIRS"));
        m_app->boxes.texts.clear();
        key(g, QStringLiteral("down"));
        QCOMPARE(m_app->boxes.texts, QStringList());
        QCOMPARE(view()->currentPosition(), 1);
    }
}

void TestQueries::refusedPostOnAllReturnsToTheCell_data()
{
    QTest::addColumn<QString>("grid");
    QTest::addColumn<QString>("button");
    QTest::newRow("query page") << "DBGrid1" << "BitBtn15";
    QTest::newRow("print page") << "DBGrid3" << "BitBtn19";
}

void TestQueries::refusedPostOnAllReturnsToTheCell()
{
    QFETCH(QString, grid);
    QFETCH(QString, button);
    m_app->ledger.refuseNegativeStockIn();
    m_app->ledger.addRow(QStringLiteral("合同号, 数量1"), {QStringLiteral("R"), 1});
    start();
    DBGrid *g = focusGrid(grid);
    const int quantity = columnOf(QStringLiteral("数量1"));
    click(g, 0, quantity);
    // Typing "-5" on the readied 入库数量 cell puts a negative quantity in the row, which the file
    // refuses when 全部 tries to post it.
    key(g, QStringLiteral("-5"));
    QTest::mouseClick(m_app->form->findChild<QPushButton *>(button), Qt::LeftButton);
    QVERIFY2(m_app->boxes.texts.size() == 1 && m_app->boxes.texts[0].contains(QStringLiteral("CHECK constraint failed")),
             qPrintable(m_app->boxes.texts.join(u'|')));
    m_app->form->activateWindow(); // as the window system does when the box closes
    QVERIFY(QTest::qWaitForWindowActive(m_app->form.get()));
    // After the message the focus must go back to the grid, on the same cell, with the row still
    // in Edit.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(g));
    QCOMPARE(g->currentIndex(), g->model()->index(0, quantity));
    QCOMPARE(view()->state(), State::Edit);
    // Escape and Space now act in the grid, not on "全部".
    key(g, QStringLiteral("7"));
    key(g, QStringLiteral("down"));
    QVERIFY2(m_app->boxes.texts.size() == 1, qPrintable(m_app->boxes.texts.join(u'|')));
    QCOMPARE(stored(QStringLiteral("数量1"), 1), QStringLiteral("7"));
}

void TestQueries::refusedCellTextStaysInItsEditor_data()
{
    // How the user leaves a cell editor holding a date the field refuses.
    QTest::addColumn<QString>("grid");
    QTest::addColumn<QString>("leave");
    for (const char *name : {"DBGrid1", "DBGrid3"})
        for (const char *leave : {"tab", "shift-tab", "return", "click-row", "click-cell", "click-edit", "down"})
            QTest::addRow("%s %s", name, leave) << QString::fromLatin1(name) << QString::fromLatin1(leave);
}

void TestQueries::refusedCellTextStaysInItsEditor()
{
    QFETCH(QString, grid);
    QFETCH(QString, leave);
    start();
    DBGrid *g = focusGrid(grid);
    const int date = columnOf(QStringLiteral("日期"));
    QVERIFY(date > 0);
    click(g, 1, date);
    key(g, QStringLiteral("2024-2-30"));
    // Held as a QPointer, so an editor destroyed on leaving would read as null at the checks
    // below.
    QPointer<DBEdit> editor = qobject_cast<DBEdit *>(QApplication::focusWidget());
    QVERIFY(editor);
    QCOMPARE(view()->currentPosition(), 1);
    // Return, a click on another row, a click on the neighbouring cell, a click on the page's
    // search box or a key each try to leave the editor.
    if (leave == u"return")
        QTest::keyClick(editor, Qt::Key_Return);
    else if (leave == u"click-row")
        click(g, 3, date);
    else if (leave == u"click-cell")
        click(g, 1, date - 1);
    else if (leave == u"click-edit")
        QTest::mouseClick(m_app->form->findChild<QLineEdit *>(QString::fromLatin1(grid == u"DBGrid1" ? "Edit1" : "Edit3")),
                          Qt::LeftButton);
    else
        key(g, leave);
    // The field's message, once, as from the entry page's date box.
    QCOMPARE(m_app->boxes.texts, QStringList{QStringLiteral("'2024-2-30' 不是一个有效的日期和时间.")});
    m_app->form->activateWindow(); // as the window system does when the box closes
    QVERIFY(QTest::qWaitForWindowActive(m_app->form.get()));
    // The editor stays open on its cell with the refused text, the row where it was.
    QVERIFY(editor);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(editor));
    QCOMPARE(editor->text(), QStringLiteral("2024-2-30"));
    // The refused text stays in its editor, which is still the cell's index widget on row 2. The
    // row stays in Edit with 日期 still null.
    QCOMPARE(g->indexWidget(g->model()->index(1, date)), static_cast<QWidget *>(editor));
    QCOMPARE(view()->currentPosition(), 1);
    QCOMPARE(view()->state(), State::Edit);
    QVERIFY(view()->fieldByName(QStringLiteral("日期"))->isNull());
    // A date the field takes goes in, and the row is posted on leaving it.
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("2024-2-28"));
    key(g, QStringLiteral("down"));
    QCOMPARE(m_app->boxes.texts.size(), 1);
    QCOMPARE(view()->state(), State::Browse);
    QCOMPARE(view()->currentPosition(), 2);
    QVERIFY(stored(QStringLiteral("日期"), 2).startsWith(QStringLiteral("2024-02-28")));
}

int main(int argc, char **argv)
{
    // The application object is built before the test object, so the widgets the fixture makes
    // have it. qExec then runs every slot with the command-line arguments.
    Application app(argc, argv);
    TestQueries test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_queries.moc"
