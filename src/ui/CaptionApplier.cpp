#include "CaptionApplier.h"

#include "lang/CaptionTable.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QWidget>

namespace {

// The objects that belong to `window` itself, by object name. A menu is a window of its own
// but belongs to the window whose menu bar or context holds it; any other window below
// `window` is a separate window and is not entered.
void collect(QObject* object, QObject* root, QMultiHash<QString, QObject*>& byName) {
    if (object != root) {
        if (auto* w = qobject_cast<QWidget*>(object);
            w && w->isWindow() && !qobject_cast<QMenu*>(w))
            return;
        if (!object->objectName().isEmpty())
            byName.insert(object->objectName(), object);
    }
    for (QObject* child : object->children())
        collect(child, root, byName);
}

bool setCaption(QObject* object, const QString& text) {
    if (auto* menu = qobject_cast<QMenu*>(object))
        menu->setTitle(text);
    else if (auto* action = qobject_cast<QAction*>(object))
        action->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(object))
        button->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(object))
        label->setText(text);
    else if (auto* box = qobject_cast<QGroupBox*>(object))
        box->setTitle(text);
    else
        return false;
    return true;
}

} // namespace

int CaptionApplier::apply(const CaptionTable& table, QWidget* window) {
    QMultiHash<QString, QObject*> byName;
    collect(window, window, byName);

    int applied = 0;
    for (const CaptionRow& row : table.rows()) {
        for (QObject* object : byName.values(row.element)) {
            if (row.isTab()) {
                auto* tabs = qobject_cast<QTabWidget*>(object);
                if (tabs && row.tab < tabs->count()) {
                    tabs->setTabText(row.tab, row.text);
                    ++applied;
                }
            } else if (setCaption(object, row.text)) {
                ++applied;
            }
        }
    }
    for (const QString& entry : CaptionTable::languageMenuEntries())
        for (QObject* object : byName.values(entry))
            if (auto* action = qobject_cast<QAction*>(object); action && action->isCheckable())
                action->setChecked(entry == table.checkedMenuEntry());
    return applied;
}
