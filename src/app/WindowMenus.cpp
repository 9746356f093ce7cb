/*
 * Fills the menu bar in a fixed order: port settings, display, send with its terminal and
 * file-send submenus, the multi-string action, tools and help. At set points it calls the Inserts
 * functions or adds their action lists, so each component's items come before the separator and
 * help item of their menu. Menus get their design names through the two local helpers. The closing
 * loop copies each menu's name onto its menuAction(), the entry that the bar and parent menus
 * actually hold.
 */
#include "app/WindowMenus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include "services/named.h"

namespace {

// Appends a top-level menu after whatever the bar already holds and gives it the design name.
QMenu* menu(QMenuBar* bar, const char* name, const QString& caption)
{
    QMenu* m = bar->addMenu(caption);
    m->setObjectName(QLatin1String(name));
    return m;
}

QMenu* submenu(QMenu* parent, const char* name, const QString& caption)
{
    QMenu* m = parent->addMenu(caption);
    m->setObjectName(QLatin1String(name));
    return m;
}

} // namespace

void WindowMenus::build(QMenuBar* bar, const Inserts& inserts)
{
    portSettingsMenu = menu(bar, "N2", QStringLiteral("串口设置"));
    // Both Inserts functions must be set: calling an empty std::function throws
    // std::bad_function_call.
    inserts.portSettingsItems(portSettingsMenu);
    portSettingsMenu->addSeparator();
    portHelpItem = menuItem(portSettingsMenu, "N13", QStringLiteral(" 帮助"));

    displayMenu = menu(bar, "N3", QStringLiteral("显示"));
    inserts.displayItems(displayMenu);
    displayMenu->addSeparator();
    displayHelpItem = menuItem(displayMenu, "N14", QStringLiteral("帮助"));

    sendMenu = menu(bar, "N22", QStringLiteral("发送"));
    terminalMenu = submenu(sendMenu, "N4", QStringLiteral("终端仿真设置"));
    terminalMenu->addActions(inserts.terminalItems);
    fileSendMenu = submenu(sendMenu, "N24", QStringLiteral("发送文件设置"));
    fileSendMenu->addActions(inserts.fileSendPauseItems);
    sendMenu->addSeparator();
    terminalHelpItem = menuItem(sendMenu, "N16", QStringLiteral("帮助"));

    // A plain action on the bar, not a menu, so it has no submenu and is left out of the naming
    // loop below.
    multiStringItem = bar->addAction(QStringLiteral("多条字符串"));
    multiStringItem->setObjectName(QStringLiteral("N10"));

    toolsMenu = menu(bar, "N11", QStringLiteral("小工具"));
    waveformItem = menuItem(toolsMenu, "BitBtn1", QStringLiteral("数据波形(示波器)"));
    toolsMenu->addSeparator();
    stm32Item = menuItem(toolsMenu, "STM32ISP1", QStringLiteral("STM/GD32 ISP 烧写器"));
    stcItem = menuItem(toolsMenu, "STC15ISP", QStringLiteral("STC/IAP15 ISP烧写器"));
    toolsMenu->addSeparator();
    calculatorItem = menuItem(toolsMenu, "N12", QStringLiteral("转换计算器"));
    calculatorItem->setEnabled(false);
    scriptsMenu = submenu(toolsMenu, "N7", QStringLiteral("LUA脚本"));
    notSupportedItem = menuItem(scriptsMenu, "N9", QStringLiteral("尚未支持"));
    scriptsMenu->menuAction()->setObjectName(QStringLiteral("N7"));
    // The scripts submenu is disabled both as a menu and through the action that opens it.
    scriptsMenu->setEnabled(false);
    scriptsMenu->menuAction()->setEnabled(false);

    helpMenu = menu(bar, "MenuHelp", QStringLiteral("帮助"));
    allHelpItem = menuItem(helpMenu, "N17", QStringLiteral("全部使用帮助"));
    multiHelpItem = menuItem(helpMenu, "N34", QStringLiteral("└自定义多条数据串帮助"));
    checksumHelpItem = menuItem(helpMenu, "N35", QStringLiteral("└数据串加帧首尾校验帮助"));
    helpMenu->addSeparator();
    questionsItem = menuItem(helpMenu, "N20", QStringLiteral("问答"));
    historyItem = menuItem(helpMenu, "N18", QStringLiteral("更新历史"));
    helpMenu->addSeparator();
    supportItem = menuItem(helpMenu, "N33", QStringLiteral("回报作者"));
    aboutItem = menuItem(helpMenu, "N19", QStringLiteral("关于"));

    // Menus are reached by their object names like controls are.
    for (QMenu* m : {portSettingsMenu, displayMenu, sendMenu, toolsMenu, helpMenu, terminalMenu, fileSendMenu,
                     scriptsMenu})
        m->menuAction()->setObjectName(m->objectName());
}
