// The record entry page driven with the mouse and keyboard: the editors'
// character rules, automatic editing, Escape, the hand-over of typed text,
// "添加记录" with each mouse button, saving and moving.
#include "platform/widgets/application.h"
#include "platform/widgets/bitbtn.h"
#include "platform/widgets/datasetaction.h"
#include "platform/widgets/dbedit.h"
#include "data/dm.h"
#include "mainwin/main.h"
#include "platform/db/querydataset.h"
#include "tests/mainwindowfixture.h"

#include <QClipboard>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

using namespace zarn;
using State = QueryDataset::State;

namespace {

// Types any text, Chinese included, one key event per character.
void typeText(QWidget *widget, const QString &text)
{
    // An ASCII character is sent with its upper-cased code as the key, which matches Qt's key
    // codes for letters and digits. Every other character is sent as Key_unknown with the
    // character as the event text, so Chinese reaches the editor as text. The events go straight
    // to the widget, whatever has the focus.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, c.unicode() < 128 ? int(c.toUpper().unicode()) : int(Qt::Key_unknown),
                        Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, press.key(), Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

} // namespace

// init() creates a fresh MainWindowFixture for each test and cleanup() destroys it, so every test
// starts with a new window and a new ledger.
class TestEntryPage : public QObject
{
    Q_OBJECT

private slots:
    // The Chinese locale is set once before every test. The expected "¥1,000.00", "2024/3/5" and
    // message texts depend on it.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China)); }
    void init();
    void cleanup();
    void layout();
    void characterRules_data();
    void characterRules();
    void computedEditorsAreReadOnly();
    void typingStartsAnEdit();
    void escapeRestoresTheFieldText();
    void leftClickOnAddRecord();
    void rightClickOnAddRecord();
    void twoClicksLeaveOneBlankRow();
    void amountFollowsWhenLeavingTheEditor();
    void nextPostsTheChangedRow();
    void saveButtonPosts();
    void refusedDateKeepsTheFocus();
    void databaseRefusalLeavesRowPending();
    void closedViewEmptiesEditors();
    void menusOpenOverARefusedText_data();
    void menusOpenOverARefusedText();
    void refusedDateThroughTheMenuKeys();
    void pasteTakesOneLine_data();
    void pasteTakesOneLine();
    void editorsShowTheirValueOrAMark_data();
    void editorsShowTheirValueOrAMark();
    void staleRowOffersTheStoredRow_data();
    void staleRowOffersTheStoredRow();
    void currentRowAfterCancelDeleteAndSettling_data();
    void currentRowAfterCancelDeleteAndSettling();

private:
    void start(int rows, bool refuseNegative = false);
    // findChild returns null for an unknown name; only layout() checks for that.
    DBEdit *editor(const char *name) const { return m_app->form->findChild<DBEdit *>(QString::fromLatin1(name)); }
    QPushButton *button(const char *name) const
    {
        return m_app->form->findChild<QPushButton *>(QString::fromLatin1(name));
    }
    QueryDataset *view() const { return m_app->view(); }
    void idle() { test::runUntilIdle(); }

    std::unique_ptr<test::MainWindowFixture> m_app;
};

void TestEntryPage::init()
{
    m_app = std::make_unique<test::MainWindowFixture>();
}

void TestEntryPage::cleanup()
{
    m_app.reset();
}

// The check has to come before the rows, because refuseNegativeStockIn replaces the table and
// loses any rows already in it.
void TestEntryPage::start(int rows, bool refuseNegative)
{
    if (refuseNegative)
        m_app->ledger.refuseNegativeStockIn();
    // Row i gets contract HT-i, card Ci, quantity 10+i and price 100, so start(2) gives HT-0 with
    // 10 and HT-1 with 11.
    for (int i = 0; i < rows; ++i)
        m_app->ledger.addRow(QStringLiteral("合同号, 卡号, 数量1, 收入"),
                          {QStringLiteral("HT-%1").arg(i), QStringLiteral("C%1").arg(i), 10 + i, 100});
    // The window opens only after the rows are stored, and idle() lets the work done on idle
    // settle the buttons before the test acts.
    m_app->open();
    idle();
}

void TestEntryPage::layout()
{
    start(1);
    struct Expect
    {
        const char *editor;
        QRect geometry;
        const char *field;
    };
    // Each editor's expected geometry and the field it is bound to; the loop below fails with the
    // editor's name if the editor is absent.
    const Expect expected[] = {
        {"DBEdit4", {90, 10, 81, 21}, "合同号"},   {"DBEdit12", {288, 9, 138, 21}, "凭证号"},
        {"DBEdit10", {511, 9, 73, 21}, "日期"},    {"DBEdit1", {86, 46, 113, 21}, "卡号"},
        {"DBEdit11", {288, 46, 138, 21}, "产品名称"}, {"DBEdit2", {82, 130, 73, 21}, "数量1"},
        {"DBEdit6", {382, 118, 81, 21}, "数量2"},  {"DBEdit9", {383, 156, 86, 21}, "收汇"},
        {"DBEdit5", {84, 181, 85, 21}, "收入"},    {"DBEdit8", {385, 191, 86, 21}, "汇率"},
        {"DBEdit3", {86, 223, 99, 21}, "合计"},    {"DBEdit7", {384, 228, 107, 21}, "销售金额"},
    };
    for (const Expect &e : expected) {
        DBEdit *box = editor(e.editor);
        QVERIFY2(box, e.editor);
        QCOMPARE(box->geometry(), e.geometry);
        QCOMPARE(box->dataField(), QString::fromUtf8(e.field));
    }
    QCOMPARE(editor("DBEdit4")->text(), QStringLiteral("HT-0"));
    QCOMPARE(editor("DBEdit2")->alignment() & Qt::AlignRight, Qt::AlignRight);
    QCOMPARE(editor("DBEdit4")->alignment() & Qt::AlignLeft, Qt::AlignLeft);
    // For HT-0, 10 × 100 shows as ¥1,000.00, the same amount that
    // amountFollowsWhenLeavingTheEditor derives as 10 × 2.5 = ¥25.00.
    QCOMPARE(editor("DBEdit3")->text(), QStringLiteral("¥1,000.00"));
    QCOMPARE(editor("DBEdit4")->maxLength(), 50);
    QCOMPARE(editor("DBEdit1")->maxLength(), 10);
    // Tab order: card number first, voucher number last, then the buttons.
    const char *order[] = {"DBEdit1", "DBEdit2", "DBEdit9", "DBEdit10", "DBEdit11", "DBEdit3",
                           "DBEdit4", "DBEdit5", "DBEdit6", "DBEdit7", "DBEdit8", "DBEdit12"};
    QWidget *w = editor(order[0]);
    // Walks the focus chain from DBEdit1, skipping widgets that do not take Tab focus, and
    // compares each stop with the next name.
    for (size_t i = 1; i < std::size(order); ++i) {
        do
            w = w->nextInFocusChain();
        while (!(w->focusPolicy() & Qt::TabFocus));
        QCOMPARE(w->objectName(), QString::fromLatin1(order[i]));
    }
    QCOMPARE(button("BitBtn5")->text(), QStringLiteral("添加记录"));
    QCOMPARE(button("BitBtn10")->geometry(), QRect(416, 8, 81, 41));
    QVERIFY(!button("BitBtn5")->icon().isNull());
}

void TestEntryPage::characterRules_data()
{
    QTest::addColumn<QString>("editor");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    // The quantity editor accepts a sign but no letter or point ("1.5" shows "15"). The price
    // editor accepts a sign and a point but no comma. The card number stops at its maximum length
    // of 10.
    QTest::newRow("letter in quantity") << "DBEdit2" << "a" << "";
    QTest::newRow("signed quantity") << "DBEdit2" << "-5" << "-5";
    QTest::newRow("point in quantity") << "DBEdit2" << "1.5" << "15";
    QTest::newRow("decimal price") << "DBEdit5" << "+2.5" << "+2.5";
    QTest::newRow("comma in price") << "DBEdit5" << "1,5" << "15";
    QTest::newRow("letters in rate") << "DBEdit8" << "7x1" << "71";
    QTest::newRow("anything in a text") << "DBEdit11" << "Q235B 热轧" << "Q235B 热轧";
    QTest::newRow("card number length") << "DBEdit1" << "ABCDEFGHIJKLMN" << "ABCDEFGHIJ";
    QTest::newRow("date characters") << "DBEdit10" << "2024-3-5" << "2024-3-5";
}

void TestEntryPage::characterRules()
{
    QFETCH(QString, editor);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    start(1);
    DBEdit *box = m_app->form->findChild<DBEdit *>(editor);
    // Clicking, selecting everything and pressing Delete empties the editor before the typing.
    // Every row expects the view in Edit afterwards, even "letter in quantity", where no typed
    // character was accepted.
    QTest::mouseClick(box, Qt::LeftButton);
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    typeText(box, typed);
    QCOMPARE(box->text(), shown);
    QCOMPARE(view()->state(), State::Edit);
}

void TestEntryPage::computedEditorsAreReadOnly()
{
    start(1);
    // Typing and Backspace change neither the text of the two computed editors nor the view's
    // state.
    for (const char *name : {"DBEdit3", "DBEdit7"}) {
        DBEdit *box = editor(name);
        const QString before = box->text();
        QTest::mouseClick(box, Qt::LeftButton);
        QTest::keyClicks(box, QStringLiteral("12"));
        QTest::keyClick(box, Qt::Key_Backspace);
        QCOMPARE(box->text(), before);
        QCOMPARE(view()->state(), State::Browse);
    }
    // The save button is updated by the work done on idle, so the test idles before checking that
    // it stayed disabled.
    idle();
    QVERIFY(!button("BitBtn10")->isEnabled());
}

void TestEntryPage::typingStartsAnEdit()
{
    start(2);
    QVERIFY(!button("BitBtn10")->isEnabled());
    // With two rows and the first one current, "first" (BitBtn1) is disabled and "next" (BitBtn3)
    // is enabled.
    QVERIFY(!button("BitBtn1")->isEnabled()); // just opened: at the start
    QVERIFY(button("BitBtn3")->isEnabled());
    QTest::mouseClick(editor("DBEdit12"), Qt::LeftButton);
    QTest::keyClicks(editor("DBEdit12"), QStringLiteral("V"));
    QCOMPARE(view()->state(), State::Edit);
    idle();
    // Enabled only after idle(), not at the keystroke that started the edit.
    QVERIFY(button("BitBtn10")->isEnabled());
}

void TestEntryPage::escapeRestoresTheFieldText()
{
    start(1);
    DBEdit *box = editor("DBEdit4");
    QTest::mouseClick(box, Qt::LeftButton);
    QTest::keyClicks(box, QStringLiteral("XYZ"));
    QCOMPARE(box->text(), QStringLiteral("HT-0XYZ"));
    QTest::keyClick(box, Qt::Key_Escape);
    // Escape brings back the field's text, selects it and clears the modified flag.
    QCOMPARE(box->text(), QStringLiteral("HT-0"));
    QCOMPARE(box->selectedText(), QStringLiteral("HT-0"));
    QVERIFY(!box->isModified());
}

void TestEntryPage::leftClickOnAddRecord()
{
    start(2);
    // A left click inserts a row, taking the count from 2 to 3, empties every editor and puts the
    // focus in the contract editor.
    QTest::mouseClick(button("BitBtn5"), Qt::LeftButton);
    QCOMPARE(view()->state(), State::Insert);
    QCOMPARE(view()->recordCount(), 3);
    for (DBEdit *box : m_app->form->findChildren<DBEdit *>())
        QVERIFY2(box->text().isEmpty(), qPrintable(box->objectName()));
    QCOMPARE(QApplication::focusWidget(), editor("DBEdit4"));
    idle();
    QVERIFY(button("BitBtn10")->isEnabled());
}

void TestEntryPage::rightClickOnAddRecord()
{
    start(2);
    DBEdit *card = editor("DBEdit1");
    QTest::mouseClick(card, Qt::LeftButton);
    QTest::keyClicks(card, QStringLiteral("77"));
    QCOMPARE(card->text(), QStringLiteral("C077"));
    // A right click adds no row. The typed "C077" goes back to the field's "C0" before being
    // handed over, and the focus moves to the contract editor.
    QTest::mouseClick(button("BitBtn5"), Qt::RightButton);
    QCOMPARE(view()->state(), State::Edit); // typing started the edit; no row was added
    QCOMPARE(view()->recordCount(), 2);
    QCOMPARE(QApplication::focusWidget(), editor("DBEdit4"));
    // The typed card number was replaced by the field's before it was handed over.
    QCOMPARE(card->text(), QStringLiteral("C0"));
    QCOMPARE(view()->fieldByName(QStringLiteral("卡号"))->displayText(), QStringLiteral("C0"));
}

void TestEntryPage::twoClicksLeaveOneBlankRow()
{
    start(1);
    // The second click adds no further row: with start(1), the view holds 2 rows after both
    // clicks. Saving stores one blank row, whose 合同号 is null.
    QTest::mouseClick(button("BitBtn5"), Qt::LeftButton);
    idle();
    QTest::mouseClick(button("BitBtn5"), Qt::LeftButton);
    idle();
    QCOMPARE(view()->recordCount(), 2);
    QTest::mouseClick(button("BitBtn10"), Qt::LeftButton);
    QCOMPARE(m_app->ledger.count(), 2);
    QCOMPARE(m_app->ledger.query(QStringLiteral("select count(*) from xmb where \"合同号\" is null")),
             QStringList{QStringLiteral("1")});
}

void TestEntryPage::amountFollowsWhenLeavingTheEditor()
{
    start(0);
    QTest::mouseClick(button("BitBtn5"), Qt::LeftButton);
    QTest::mouseClick(editor("DBEdit2"), Qt::LeftButton);
    QTest::keyClicks(editor("DBEdit2"), QStringLiteral("10"));
    QTest::mouseClick(editor("DBEdit5"), Qt::LeftButton);
    QTest::keyClicks(editor("DBEdit5"), QStringLiteral("2.5"));
    // The amount stays ¥0.00 while typing and becomes 10 × 2.5 = ¥25.00 when the focus leaves the
    // price editor, which keeps "2.5".
    QCOMPARE(editor("DBEdit3")->text(), QStringLiteral("¥0.00")); // not at each keystroke
    QTest::mouseClick(editor("DBEdit4"), Qt::LeftButton);          // leave the price editor
    QCOMPARE(editor("DBEdit3")->text(), QStringLiteral("¥25.00"));
    QCOMPARE(editor("DBEdit5")->text(), QStringLiteral("2.5"));
}

void TestEntryPage::nextPostsTheChangedRow()
{
    start(2);
    QTest::mouseClick(editor("DBEdit11"), Qt::LeftButton);
    typeText(editor("DBEdit11"), QStringLiteral("电解铜"));
    // Moving to the next row posts the changed product name for HT-0, leaves the view in Browse
    // and shows HT-1.
    QTest::mouseClick(button("BitBtn3"), Qt::LeftButton); // 下一条
    QCOMPARE(view()->state(), State::Browse);
    QCOMPARE(editor("DBEdit4")->text(), QStringLiteral("HT-1"));
    QCOMPARE(m_app->ledger.query(QStringLiteral("select \"产品名称\" from xmb where \"合同号\" = 'HT-0'")),
             QStringList{QStringLiteral("电解铜")});
}

void TestEntryPage::saveButtonPosts()
{
    start(0);
    QTest::mouseClick(button("BitBtn5"), Qt::LeftButton);
    QTest::keyClicks(editor("DBEdit4"), QStringLiteral("KS-9"));
    QTest::mouseClick(editor("DBEdit10"), Qt::LeftButton);
    QTest::keyClicks(editor("DBEdit10"), QStringLiteral("2024-3-5"));
    idle();
    // The focus stays in the date editor: "保存修改" hands both texts over.
    QTest::mouseClick(button("BitBtn10"), Qt::LeftButton);
    QCOMPARE(view()->state(), State::Browse);
    // "2024-3-5" is stored as a date and time and shown back as "2024/3/5" under the Chinese
    // locale; no message box appeared.
    QCOMPARE(m_app->ledger.query(QStringLiteral("select \"合同号\", \"日期\" from xmb")),
             QStringList{QStringLiteral("KS-9|2024-03-05 00:00:00")});
    QCOMPARE(editor("DBEdit10")->text(), QStringLiteral("2024/3/5"));
    QCOMPARE(m_app->boxes.texts, QStringList());
}

void TestEntryPage::refusedDateKeepsTheFocus()
{
    start(1);
    DBEdit *date = editor("DBEdit10");
    QTest::mouseClick(date, Qt::LeftButton);
    // 30 February is not a date. Leaving the editor brings the refusal; the focus then returns to
    // the date with its text selected, and the row stays in Edit.
    QTest::keyClicks(date, QStringLiteral("2024-2-30"));
    QTest::mouseClick(editor("DBEdit4"), Qt::LeftButton);
    QCOMPARE(m_app->boxes.texts, QStringList{QStringLiteral("'2024-2-30' 不是一个有效的日期和时间.")});
    m_app->form->activateWindow(); // as the window system does when the box closes
    QVERIFY(QTest::qWaitForWindowActive(m_app->form.get()));
    QCOMPARE(QApplication::focusWidget(), date);
    QCOMPARE(date->selectedText(), QStringLiteral("2024-2-30"));
    QCOMPARE(view()->state(), State::Edit);
    // Changing the page through the menu is refused while the text stays.
    m_app->form->findChild<QAction *>(QStringLiteral("N10"))->trigger();
    QCOMPARE(m_app->boxes.texts.size(), 2);
    auto *pages = m_app->form->findChild<QTabWidget *>(QStringLiteral("PageControl1"));
    QCOMPARE(pages->currentIndex(), 0);
    // Escape restores the field's text; then the page changes.
    QTest::keyClick(date, Qt::Key_Escape);
    // Escape restores the field's text, which is empty because start() stores no date.
    QCOMPARE(date->text(), QString());
    m_app->form->findChild<QAction *>(QStringLiteral("N10"))->trigger();
    QCOMPARE(pages->currentIndex(), 1);
}

void TestEntryPage::databaseRefusalLeavesRowPending()
{
    // The editor accepts "-5". The post fails on the check that start() added, with SQLite's CHECK
    // message; the insert stays pending and nothing is stored.
    start(0, true);
    QTest::mouseClick(button("BitBtn5"), Qt::LeftButton);
    QTest::mouseClick(editor("DBEdit2"), Qt::LeftButton);
    QTest::keyClicks(editor("DBEdit2"), QStringLiteral("-5"));
    idle();
    QTest::mouseClick(button("BitBtn10"), Qt::LeftButton);
    QCOMPARE(m_app->boxes.texts.size(), 1);
    QVERIFY2(m_app->boxes.texts[0].contains(QStringLiteral("CHECK constraint failed")), qPrintable(m_app->boxes.texts[0]));
    QCOMPARE(view()->state(), State::Insert);
    QCOMPARE(editor("DBEdit2")->text(), QStringLiteral("-5"));
    QCOMPARE(m_app->ledger.count(), 0);
}

void TestEntryPage::closedViewEmptiesEditors()
{
    start(2);
    // Once the view is closed, every editor is empty, every navigator and save button is disabled,
    // and typing is ignored.
    view()->close();
    idle();
    for (DBEdit *box : m_app->form->findChildren<DBEdit *>())
        QVERIFY2(box->text().isEmpty(), qPrintable(box->objectName()));
    for (const char *name : {"BitBtn1", "BitBtn2", "BitBtn3", "BitBtn4", "BitBtn5", "BitBtn10"})
        QVERIFY2(!button(name)->isEnabled(), name);
    QTest::mouseClick(editor("DBEdit4"), Qt::LeftButton);
    QTest::keyClicks(editor("DBEdit4"), QStringLiteral("x"));
    QCOMPARE(editor("DBEdit4")->text(), QString());
}

void TestEntryPage::menusOpenOverARefusedText_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("menu");
    // Each Alt key opens the menu whose object name is given.
    QTest::newRow("Alt+M") << int(Qt::Key_M) << "N1";
    QTest::newRow("Alt+E") << int(Qt::Key_E) << "N2";
    QTest::newRow("Alt+H") << int(Qt::Key_H) << "N4";
}

void TestEntryPage::menusOpenOverARefusedText()
{
    QFETCH(int, key);
    QFETCH(QString, menu);
    start(2);
    DBEdit *quantity = editor("DBEdit2");
    QTest::mouseClick(quantity, Qt::LeftButton);
    quantity->selectAll();
    // "1-2" is not a whole number. Opening and closing a menu from the keyboard neither validates
    // it nor changes it.
    QTest::keyClicks(quantity, QStringLiteral("1-2"));
    // Opening a menu from the keyboard hands nothing over and refuses nothing.
    QTest::keyClick(quantity, Qt::Key(key), Qt::AltModifier);
    QTRY_VERIFY(QApplication::activePopupWidget());
    QCOMPARE(QApplication::activePopupWidget(), m_app->form->findChild<QMenu *>(menu));
    QCOMPARE(m_app->boxes.texts, QStringList());
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!QApplication::activePopupWidget());
    QCOMPARE(quantity->text(), QStringLiteral("1-2"));
    QCOMPARE(m_app->boxes.texts, QStringList());
    // A command that leaves the row brings the refusal, and the row stays.
    QTest::mouseClick(button("BitBtn3"), Qt::LeftButton);
    // Pressing next validates the text: the message names the field by its label 入库数量, and the row
    // stays current at position 0 in Edit.
    QCOMPARE(m_app->boxes.texts, QStringList{QStringLiteral("'1-2' 对于字段 '入库数量' 不是有效的整数值.")});
    QCOMPARE(view()->currentPosition(), 0);
    QCOMPARE(view()->state(), State::Edit);
}

void TestEntryPage::currentRowAfterCancelDeleteAndSettling_data()
{
    // Five rows HT-0 … HT-4; the steps start on the row given, and are made
    // with the page's buttons, the edit menu's 删除记录 and typing.
    QTest::addColumn<int>("from");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("shown"); // the contract editor afterwards
    QTest::addColumn<int>("rows");
    // Names each data row by its start and steps, for example "HT-1 type delete".
    auto row = [](int from, const char *steps, const char *shown, int rows) {
        QTest::addRow("HT-%d %s", from, steps) << from << QString::fromLatin1(steps) << QString::fromLatin1(shown)
                                               << rows;
    };
    row(1, "type delete", "HT-2", 4); // 编辑 → 删除记录 on a changed row
    row(1, "delete", "HT-2", 4);
    row(0, "delete", "HT-1", 4);
    row(4, "delete", "HT-3", 4);
    // The "add" cases expect 5 rows afterwards: the untouched blank row is never stored, whichever
    // button leaves it.
    row(0, "add next", "HT-1", 5);
    row(2, "add next", "HT-3", 5);
    row(4, "add next", "HT-4", 5);
    row(0, "add prior", "HT-0", 5);
    row(3, "add prior", "HT-2", 5);
    row(4, "add prior", "HT-3", 5);
    row(2, "add first", "HT-0", 5);
    row(2, "add last", "HT-4", 5);
    // Deleting the blank row expects the row that was current before "add" to be shown again.
    row(0, "add delete", "HT-0", 5);
    row(3, "add delete", "HT-3", 5);
    row(4, "add delete", "HT-4", 5);
    row(3, "add delete next", "HT-4", 5);
    // From HT-2, two deletes remove HT-2 and then HT-3, and "prior" lands on HT-1, leaving 3 rows.
    row(2, "delete delete prior", "HT-1", 3);
    // The typed voucher number is posted by "next", which shows HT-3 with still 5 rows.
    row(2, "type next", "HT-3", 5);
}

void TestEntryPage::currentRowAfterCancelDeleteAndSettling()
{
    QFETCH(int, from);
    QFETCH(QString, steps);
    QFETCH(QString, shown);
    QFETCH(int, rows);
    start(5);
    // Moves to the start row with the next button, one click per row.
    for (int i = 0; i < from; ++i)
        QTest::mouseClick(button("BitBtn3"), Qt::LeftButton);
    QCOMPARE(editor("DBEdit4")->text(), QStringLiteral("HT-%1").arg(from));
    const QHash<QString, const char *> buttons = {{QStringLiteral("first"), "BitBtn1"},
                                                  {QStringLiteral("prior"), "BitBtn2"},
                                                  {QStringLiteral("next"), "BitBtn3"},
                                                  {QStringLiteral("last"), "BitBtn4"},
                                                  {QStringLiteral("add"), "BitBtn5"}};
    for (const QString &step : steps.split(u' ')) {
        if (buttons.contains(step)) {
            QTest::mouseClick(button(buttons[step]), Qt::LeftButton);
        } else if (step == u"delete") {
            // Emitted by hand so the handlers of the edit menu's opening run before N16 is
            // triggered, without showing the popup.
            emit m_app->form->findChild<QMenu *>(QStringLiteral("N2"))->aboutToShow(); // the edit menu opens
            m_app->form->findChild<QAction *>(QStringLiteral("N16"))->trigger();
        } else if (step == u"type") {
            QTest::mouseClick(editor("DBEdit12"), Qt::LeftButton);
            QTest::keyClicks(editor("DBEdit12"), QStringLiteral("V"));
        } else {
            // An unknown step word fails the test with that word.
            QFAIL(qPrintable(step));
        }
        // idle() after each step lets the work done on idle settle before the next step.
        idle();
    }
    // The editor, the view's field, the view's state, its record count and the stored row count
    // must all agree, with no message box shown.
    QCOMPARE(editor("DBEdit4")->text(), shown);
    QCOMPARE(view()->fieldByName(QStringLiteral("合同号"))->displayText(), shown);
    QCOMPARE(view()->state(), State::Browse);
    QCOMPARE(view()->recordCount(), rows);
    QCOMPARE(m_app->ledger.count(), rows);
    QCOMPARE(m_app->boxes.texts, QStringList());
}

void TestEntryPage::refusedDateThroughTheMenuKeys()
{
    // 日期 holding "abc"; Alt+E, Esc, Alt+M, Down, Enter (菜单项 → 查询信息).
    start(1);
    DBEdit *date = editor("DBEdit10");
    QTest::mouseClick(date, Qt::LeftButton);
    QTest::keyClicks(date, QStringLiteral("abc"));
    QTest::keyClick(date, Qt::Key_E, Qt::AltModifier);
    QTRY_VERIFY(QApplication::activePopupWidget());
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!QApplication::activePopupWidget());
    // After the Edit menu closes, the focus may be on no widget; the Alt+M keys then go to the
    // form.
    QWidget *keys = QApplication::focusWidget() ? QApplication::focusWidget() : m_app->form.get();
    QTest::keyClick(keys, Qt::Key_M, Qt::AltModifier);
    QTRY_VERIFY(QApplication::activePopupWidget());
    QCOMPARE(QApplication::activePopupWidget(), m_app->form->findChild<QMenu *>(QStringLiteral("N1")));
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Return);
    // Waits for the refusal, which follows the menu action rather than the keystroke.
    QTRY_COMPARE(m_app->boxes.texts, QStringList{QStringLiteral("'abc' 不是一个有效的日期和时间.")});
    auto *pages = m_app->form->findChild<QTabWidget *>(QStringLiteral("PageControl1"));
    QCOMPARE(pages->currentIndex(), 0);
    QCOMPARE(date->text(), QStringLiteral("abc"));
    QCOMPARE(view()->state(), State::Edit);
    m_app->form->activateWindow(); // as the window system does when the box closes
    QVERIFY(QTest::qWaitForWindowActive(m_app->form.get()));
    // After the box closes and the window is active again, the focus has to return to the date
    // editor.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(date));
}

void TestEntryPage::pasteTakesOneLine_data()
{
    QTest::addColumn<QString>("editor");
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("kept");
    // Each data row pastes text with a line break, LF, CRLF, CR or U+2029, and expects it joined
    // into one line with a single space.
    const int ctrl = int(Qt::ControlModifier), shift = int(Qt::ShiftModifier);
    QTest::newRow("product, Ctrl+V, LF") << "DBEdit11" << "产品名称" << int(Qt::Key_V) << ctrl
                                         << QStringLiteral("第一行\n第二行") << QStringLiteral("第一行 第二行");
    QTest::newRow("product, Shift+Insert, CRLF") << "DBEdit11" << "产品名称" << int(Qt::Key_Insert) << shift
                                                 << QStringLiteral("甲\r\n乙") << QStringLiteral("甲 乙");
    QTest::newRow("contract, Ctrl+V, CR") << "DBEdit4" << "合同号" << int(Qt::Key_V) << ctrl
                                          << QStringLiteral("KS\r001") << QStringLiteral("KS 001");
    QTest::newRow("voucher, Ctrl+V, paragraph") << "DBEdit12" << "凭证号" << int(Qt::Key_V) << ctrl
                                                << QStringLiteral("记-1\u2029记-2") << QStringLiteral("记-1 记-2");
}

void TestEntryPage::pasteTakesOneLine()
{
    QFETCH(QString, editor);
    QFETCH(QString, field);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, pasted);
    QFETCH(QString, kept);
    start(1);
    DBEdit *box = this->editor(qPrintable(editor));
    QTest::mouseClick(box, Qt::LeftButton);
    box->selectAll();
    // The editor's text is selected, so the pasted line replaces the whole field.
    QGuiApplication::clipboard()->setText(pasted);
    QTest::keyClick(box, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(box->text(), kept);
    QCOMPARE(view()->state(), State::Edit);
    // The form is still the active window, so the paste raised no box.
    QCOMPARE(QApplication::activeWindow(), static_cast<QWidget *>(m_app->form.get()));
    idle();
    QTest::mouseClick(button("BitBtn10"), Qt::LeftButton);
    QCOMPARE(m_app->boxes.texts, QStringList());
    // The saved field holds the single line the editor showed.
    QCOMPARE(m_app->ledger.query(QStringLiteral("select \"%1\" from xmb").arg(field)), QStringList{kept});
}

void TestEntryPage::editorsShowTheirValueOrAMark_data()
{
    // A value given to the row and how the editor shows it without the focus:
    // whole (perhaps in a smaller face), "###" for a figure that does not
    // fit, or cut with "…".
    QTest::addColumn<QString>("editor");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("shown");
    // "mark" means every character is '#', "cut" means the text ends with "…", and "whole" means
    // the display text in full.
    QTest::newRow("widest price") << "DBEdit5" << "收入" << "99999999999.9999" << "mark";
    QTest::newRow("widest negative price") << "DBEdit5" << "收入" << "-99999999999.9999" << "mark";
    QTest::newRow("price") << "DBEdit5" << "收入" << "12345.5" << "whole";
    QTest::newRow("smallest quantity") << "DBEdit2" << "数量1" << "-2147483648" << "whole";
    QTest::newRow("widest receipts") << "DBEdit9" << "收汇" << "-99999999999.9999" << "mark";
    QTest::newRow("date and time") << "DBEdit10" << "日期" << "2024-10-10 12:34:56" << "mark";
    QTest::newRow("date") << "DBEdit10" << "日期" << "2024-10-10" << "whole";
    QTest::newRow("long product name") << "DBEdit11" << "产品名称"
                                       << "高速线材 HPB300 Φ8 盘螺 三级螺纹钢 国标 直条 9米定尺" << "cut";
    QTest::newRow("long contract") << "DBEdit4" << "合同号" << "KS2023-00004-0000000001-补充协议" << "cut";
}

void TestEntryPage::editorsShowTheirValueOrAMark()
{
    QFETCH(QString, editor);
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, shown);
    start(1);
    // The value is set through the dataset, not the editor, then posted; idle() lets the editor
    // show it.
    view()->edit();
    view()->fieldByName(field)->setText(value);
    view()->post();
    idle();
    DBEdit *box = this->editor(qPrintable(editor));
    const QString display = view()->fieldByName(field)->displayText();
    QVERIFY(!box->hasFocus());
    if (shown == u"whole") {
        QCOMPARE(box->text(), display);
        QVERIFY(box->showsWholeText());
        QCOMPARE(box->toolTip(), QString());
    } else {
        if (shown == u"mark")
            QVERIFY2(!box->text().isEmpty() && box->text().count(u'#') == box->text().size(), qPrintable(box->text()));
        else
            QVERIFY2(box->text().endsWith(u'…') && display.startsWith(box->text().chopped(1)), qPrintable(box->text()));
        QVERIFY(!box->showsWholeText());
        QCOMPARE(box->toolTip(), display);
    }
    // A smaller face never goes below 10 px, and the shown text must fit within the width less 4
    // px.
    QVERIFY(box->font().pixelSize() >= 10);
    QVERIFY2(QFontMetrics(box->font()).horizontalAdvance(box->text()) <= box->width() - 4,
             qPrintable(QStringLiteral("%1 px in %2").arg(QFontMetrics(box->font()).horizontalAdvance(box->text())).arg(box->width())));
    // With the focus the whole value is there to edit, in the normal face.
    QTest::mouseClick(box, Qt::LeftButton);
    // With the focus, the editor holds the field's edit text in the parent's font and shows no
    // tool tip.
    QCOMPARE(box->text(), view()->fieldByName(field)->editText());
    QCOMPARE(box->font(), box->parentWidget()->font());
    QCOMPARE(box->toolTip(), QString());
    // Moving the focus to another editor must neither refuse the value nor leave the row in Edit.
    QTest::mouseClick(editor == u"DBEdit4" ? this->editor("DBEdit12") : this->editor("DBEdit4"), Qt::LeftButton);
    QCOMPARE(m_app->boxes.texts, QStringList());
    QCOMPARE(view()->state(), State::Browse);
}

void TestEntryPage::staleRowOffersTheStoredRow_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("keep the change") << "保留修改";
    QTest::newRow("take the stored row") << "取回已存的行";
}

void TestEntryPage::staleRowOffersTheStoredRow()
{
    // The contract changed on the page while another clerk changed the row.
    QFETCH(QString, answer);
    // The answer has to be set before any box can appear.
    m_app->boxes.setAnswer(answer);
    start(2);
    DBEdit *contract = editor("DBEdit4");
    QTest::mouseClick(contract, Qt::LeftButton);
    contract->selectAll();
    QTest::keyClicks(contract, QStringLiteral("MINE"));
    // The update goes through a connection of the fixture's own, so the row the view read is now
    // stale.
    m_app->ledger.exec(QStringLiteral("update xmb set \"合同号\" = 'THEIRS' where \"合同号\" = 'HT-0'"));
    QTest::mouseClick(button("BitBtn3"), Qt::LeftButton); // 下一条
    // Moving on posts the change, which cannot find the row; the message box offers the two
    // answers, and the view stays on row 0.
    QCOMPARE(m_app->boxes.texts, QStringList{QStringLiteral("无法为更新定位行。一些值可能已在最后一次读取后已更改.")});
    QCOMPARE(view()->currentPosition(), 0);
    if (answer == u"保留修改") {
        QCOMPARE(view()->state(), State::Edit);
        QCOMPARE(contract->text(), QStringLiteral("MINE"));
    } else {
        QCOMPARE(view()->state(), State::Browse);
        QCOMPARE(contract->text(), QStringLiteral("THEIRS"));
        m_app->form->activateWindow(); // as the window system does when the box closes
        QVERIFY(QTest::qWaitForWindowActive(m_app->form.get()));
        idle();
        QTest::mouseClick(button("BitBtn3"), Qt::LeftButton);
        QCOMPARE(m_app->boxes.texts.size(), 1);
        QCOMPARE(view()->currentPosition(), 1);
    }
    // In both cases the stored row still reads THEIRS.
    QCOMPARE(m_app->ledger.query(QStringLiteral("select count(*) from xmb where \"合同号\" = 'THEIRS'")),
             QStringList{QStringLiteral("1")});
}

int main(int argc, char **argv)
{
    // The Application exists before the test object and before qExec runs any test.
    Application app(argc, argv);
    TestEntryPage test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_entrypage.moc"
