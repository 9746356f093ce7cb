#pragma once
// The window's own menus and menu items. The components add theirs in between: the
// port panel builds "通讯端口" in front of these and its settings items at the top of
// "串口设置", the receive view its items at the top of "显示" (and the text encoding
// just above that menu's help), the send panel and the file send the items of the
// "发送" submenus, the news check its menus at the end of the bar.
// Every menu and item keeps its design name as objectName() (a menu's menuAction()
// too): captions and tests find them by it.

#include <QList>
#include <functional>

class QAction;
class QMenu;
class QMenuBar;

struct WindowMenus {
    // What the components put into these menus while they are built.
    struct Inserts {
        std::function<void(QMenu*)> portSettingsItems;   // the port panel's items of "串口设置"
        std::function<void(QMenu*)> displayItems;        // the receive view's items of "显示"
        QList<QAction*> terminalItems;                   // the send panel's terminal typing items
        QList<QAction*> fileSendPauseItems;              // the file send's pause items
    };
    // Adds the menus to the bar, after what is on it already, with the components' items.
    void build(QMenuBar* bar, const Inserts& inserts);

    // "通讯端口" comes first: the port panel builds it.
    QMenu* portSettingsMenu = nullptr;     // N2 "串口设置": port settings; the port panel's two items come first
    QAction* portHelpItem = nullptr;       //   N13 " 帮助": help on the port settings
    QMenu* displayMenu = nullptr;          // N3 "显示": display; the receive view's items come first (font,
                                           //   background, "显示缓冲上限", the text encoding)
    QAction* displayHelpItem = nullptr;    //   N14 "帮助": help on the display
    QMenu* sendMenu = nullptr;             // N22 "发送": sending
    QMenu* terminalMenu = nullptr;         //   N4 "终端仿真设置": terminal typing (the send panel's items)
    QMenu* fileSendMenu = nullptr;         //   N24 "发送文件设置": file-send pause (the file send's items)
    QAction* terminalHelpItem = nullptr;   //   N16 "帮助": help on terminal sending
    QAction* multiStringItem = nullptr;    // N10 "多条字符串": show or hide the right-hand panel
    QMenu* toolsMenu = nullptr;            // N11 "小工具": tools
    QAction* waveformItem = nullptr;       //   BitBtn1 "数据波形(示波器)": the waveform window
    QAction* stm32Item = nullptr;          //   STM32ISP1 "STM/GD32 ISP 烧写器": STM32/GD32 programmer page
    QAction* stcItem = nullptr;            //   STC15ISP "STC/IAP15 ISP烧写器": STC15/IAP15 programmer page
    QAction* calculatorItem = nullptr;     //   N12 "转换计算器": calculator (disabled)
    QMenu* scriptsMenu = nullptr;          //   N7 "LUA脚本": scripts (disabled)
    QAction* notSupportedItem = nullptr;   //     N9 "尚未支持": not supported yet
    QMenu* helpMenu = nullptr;             // MenuHelp "帮助": help
    QAction* allHelpItem = nullptr;        //   N17 "全部使用帮助": all help
    QAction* multiHelpItem = nullptr;      //   N34 "└自定义多条数据串帮助": help on the multi-string page
    QAction* checksumHelpItem = nullptr;   //   N35 "└数据串加帧首尾校验帮助": help on checksums
    QAction* questionsItem = nullptr;      //   N20 "问答": questions and answers
    QAction* historyItem = nullptr;        //   N18 "更新历史": version history
    QAction* supportItem = nullptr;        //   N33 "回报作者": supporting the author
    QAction* aboutItem = nullptr;          //   N19 "关于": about
};
