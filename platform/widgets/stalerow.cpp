/*
 * Turns a refused post on a changed row into a choice for the user: a critical box offers to keep
 * the pending row or take the stored one. Only the second choice calls the dataset. Any other
 * error, or one whose view is closed, returns false and is left to the caller.
 */
#include "platform/widgets/stalerow.h"

#include "platform/db/querydataset.h"
#include "platform/widgets/application.h"

#include <QMessageBox>
#include <QPushButton>

namespace zarn {

bool offerStoredRow(const std::exception &error)
{
    const auto *stale = dynamic_cast<const StaleRowError *>(&error);
    QueryDataset *view = stale ? stale->view() : nullptr;
    if (!view || !view->isActive())
        return false;
    Application *app = Application::instance();
    QMessageBox box(QMessageBox::Critical, app->title(), Application::withFullStop(stale->message()));
    box.setInformativeText(QStringLiteral("“保留修改”：这一行仍待保存，您输入的内容都在，可以改正后再保存。\n"
                                          "“取回已存的行”：放弃这一行的修改，显示别人保存后的内容。"));
    // Keeping loses nothing, so it is what Enter and Escape choose.
    QPushButton *keep = box.addButton(QStringLiteral("保留修改"), QMessageBox::AcceptRole);
    QPushButton *take = box.addButton(QStringLiteral("取回已存的行"), QMessageBox::DestructiveRole);
    box.setDefaultButton(keep);
    box.setEscapeButton(keep);
    emit app->messageBoxAboutToShow(&box);
    box.exec();
    // Any answer but the take button leaves the row pending as it is.
    if (box.clickedButton() == take) {
        try {
            view->takeStoredRow();
        } catch (const std::exception &failure) {
            // A failure while taking the row is shown here, and the stale error still counts as
            // handled.
            app->handleException(failure);
        }
    }
    return true;
}

} // namespace zarn
