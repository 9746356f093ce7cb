#pragma once
// Controls carry their design name as objectName(): tests and the caption table find
// them by it.
#include <QAction>
#include <QMenu>
#include <QString>

template <typename W>
W* named(W* w, const char* name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

// A menu item with its design name.
inline QAction* menuItem(QMenu* menu, const char* name, const QString& caption, bool checkable = false)
{
    QAction* a = menu->addAction(caption);
    a->setObjectName(QLatin1String(name));
    a->setCheckable(checkable);
    return a;
}
