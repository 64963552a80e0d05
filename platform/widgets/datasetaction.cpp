/*
 * Binds buttons and menu items to dataset operations and keeps their enabled state in step with
 * the target dataset. DatasetAction asks its target finder for the dataset, applies the static
 * rule in enabledFor and pushes the result to each linked control that still exists. On a click or
 * trigger it checks the rule again before running the operation. ActionList re-evaluates the
 * actions that have a visible button whenever the event loop is about to block, and the actions of
 * a menu when that menu opens; both are skipped while the blocked check returns true.
 */
#include "platform/widgets/datasetaction.h"

#include "platform/widgets/connecthandler.h"
#include "platform/db/querydataset.h"

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QAction>
#include <QCoreApplication>
#include <QMenu>

namespace zarn {

DatasetAction::DatasetAction(const QString &objectName, Kind kind, QObject *parent)
    : QObject(parent), m_kind(kind)
{
    setObjectName(objectName);
}

void DatasetAction::link(QAbstractButton *button)
{
    m_buttons << button;
    button->setEnabled(m_enabled);
    // The click goes through connectHandler, so an error raised by the operation is shown and the
    // event abandoned instead of reaching Qt.
    connectHandler(button, &QAbstractButton::clicked, this, &DatasetAction::execute);
}

void DatasetAction::link(QAction *menuItem)
{
    m_menuItems << menuItem;
    menuItem->setEnabled(m_enabled);
    connectHandler(menuItem, &QAction::triggered, this, &DatasetAction::execute);
}

bool DatasetAction::isLinkedTo(const QAction *menuItem) const
{
    for (const auto &item : m_menuItems)
        if (item == menuItem)
            return true;
    return false;
}

bool DatasetAction::hasVisibleButton() const
{
    for (const auto &button : m_buttons)
        if (button && button->isVisible())
            return true;
    return false;
}

bool DatasetAction::enabledFor(Kind kind, const QueryDataset *dataset)
{
    // A missing or inactive dataset disables every kind.
    if (!dataset || !dataset->isActive())
        return false;
    using State = QueryDataset::State;
    switch (kind) {
    case Kind::First:
    case Kind::Prior:
        return !dataset->bof();
    case Kind::Next:
    case Kind::Last:
        return !dataset->eof();
    case Kind::Insert:
        return dataset->canModify();
    case Kind::Delete:
        // Unlike Insert, Delete is disabled when bof and eof hold at the same time.
        return dataset->canModify() && !(dataset->bof() && dataset->eof());
    case Kind::Edit:
        return dataset->canModify() && dataset->state() == State::Browse;
    case Kind::Post:
        return dataset->canModify()
            && (dataset->state() == State::Edit || dataset->state() == State::Insert);
    }
    return false;
}

void DatasetAction::update()
{
    // With no finder set the rule sees nullptr and the action becomes disabled.
    setEnabled(enabledFor(m_kind, m_target ? m_target() : nullptr));
}

void DatasetAction::setEnabled(bool enabled)
{
    // An unchanged state returns early, so the frequent idle passes touch no control.
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    // QPointer entries turn null when their control is destroyed; those are skipped.
    for (const auto &button : m_buttons)
        if (button)
            button->setEnabled(enabled);
    for (const auto &item : m_menuItems)
        if (item)
            item->setEnabled(enabled);
}

void DatasetAction::execute()
{
    // The shown state may be stale since the last idle pass, so the rule is checked again; when it
    // holds, m_target is known to be set and to return a dataset.
    update();
    if (!m_enabled)
        return;
    QueryDataset *dataset = m_target();
    switch (m_kind) {
    case Kind::First:
        dataset->first();
        break;
    case Kind::Prior:
        dataset->prior();
        break;
    case Kind::Next:
        dataset->next();
        break;
    case Kind::Last:
        dataset->last();
        break;
    case Kind::Insert:
        dataset->insert();
        break;
    case Kind::Delete:
        dataset->remove();
        break;
    case Kind::Edit:
        dataset->edit();
        break;
    case Kind::Post:
        dataset->post();
        break;
    }
}

ActionList::ActionList(const QString &objectName, QObject *parent)
    : QObject(parent)
{
    setObjectName(objectName);
    // "Idle": the event loop has handled everything waiting and is about to block.
    if (auto *dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &ActionList::updateVisible);
}

void ActionList::updateVisible()
{
    // While blocked, the controls keep the state they already had.
    if (m_blocked && m_blocked())
        return;
    for (DatasetAction *action : m_actions)
        if (action->hasVisibleButton())
            action->update();
}

void ActionList::watchMenu(QMenu *menu)
{
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        if (m_blocked && m_blocked())
            return;
        const QList<QAction *> items = menu->actions();
        for (DatasetAction *action : m_actions) {
            // an action is re-evaluated when one of its menu items is in this menu
            for (QAction *item : items) {
                if (action->isLinkedTo(item)) {
                    action->update();
                    break;
                }
            }
        }
    });
}

} // namespace zarn
