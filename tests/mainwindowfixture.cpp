#include "tests/mainwindowfixture.h"

#include "data/dm.h"
#include "mainwin/main.h"
#include "platform/db/querydataset.h"

#include <QRegularExpression>
#include <QTest>

namespace zarn::test {

MainWindowFixture::MainWindowFixture(const QString &answer)
    : boxes(answer)
{
    // Every error is caught where Qt calls the program (a handler, an event
    // handler, a grid's commit); one that goes through Qt to the
    // application's last net fails the test that made it.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("went through Qt")));
}

MainWindowFixture::~MainWindowFixture()
{
    form.reset();
    dm.reset();
}

void MainWindowFixture::open()
{
    dm = std::make_unique<Tdm2>(nullptr);
    form = std::make_unique<TForm1>(nullptr);
    form->show();
    if (!QTest::qWaitForWindowActive(form.get()))
        qWarning("the main window did not become active");
    runUntilIdle();
}

QueryDataset *MainWindowFixture::view() const
{
    return dm->ADOQuery1;
}

} // namespace zarn::test
