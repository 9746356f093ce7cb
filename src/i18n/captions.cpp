/*
 * Keeps a table of control names with English and Chinese captions, and applies one language by
 * looking each name up among a window's descendants. For each entry, a QAction of that name gets
 * the text first. Otherwise a widget that is a tab page gets its tab text, and a button or label
 * gets its own text; other widget types stay unchanged. The lookups search child by child and
 * never enter the skip object.
 */
#include "i18n/captions.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QTabWidget>

namespace {

// Controls whose caption changes with the language. Spaces belong to the texts.
const QList<Caption> kCaptions = {
    {"Button3", "OpenFile", "打开文件"},
    {"Button4", "SendFile", "发送文件"},
    {"Button8", "Stop", "停止"},
    {"Button42", "SaveData", "保存数据"},
    {"SpeedButton2", "Font/Color/Size", "字体/颜色/大小/..."},
    {"Button1", "ClearData", "清除窗口"},
    {"CheckBox19", "ReceivedToFile", "接收数据到文件"},
    {"MenuHelp", "Help", "帮助"},
    {"saveconfig", "SaveConfig", "保存参数"},
    {"Button5", "EXT", "扩展"},
    {"Label23", "ComNum", "端口号"},
    {"Label18", "BaudRate:", "波特率:"},
    {"BitBtn4", "More Settings", "更多串口设置"},
    {"Button_Send", "SEND", "发  送"},
    {"CheckBox5", "HEXShow", "HEX显示"},
    {"CheckBox4", "SendHEX", "HEX发送"},
    {"NewLine_CB", "AddCrLf", "加回车换行"},
    {"timeoutCRLF", "Show Time and Packet", "加时间戳和分包显示,"},
    {"Label21", "No", "第"},
    {"Label10", "BytesTo", "字节 至"},
    {"Label14", "Verify", "加校验"},
    {"Label1", "OverTime:", "超时时间:"},
    {"CheckBox3", "SendEvery:", "定时发送:"},
    {"Label2", "ms/Tim", "ms/次"},
    {"BitBtn5", "ClearSend", "清发送区"},
    {"CheckBox7", "OnTop", "最前"},
    {"Open_immediately", "OpenCOM at Startup", "启动立即打开串口"},
    {"N29", "BufferSize:", "显示缓冲上限:  "},
    {"N4", "Terminal", "终端仿真设置"},
    {"term_enter_send", "Send Return Line", "回车后发送输入行(带回显)"},
    {"term_key_send", "Send a key", "按键立即发送该键值"},
    {"term_showtype", "Show the key", "本地回显按键值"},
    {"term_0Dadd0A", "After send '0x0d',add '0x0a'", "发送回车0x0d后,自动加上换行符0x0a"},
    {"N1", "PORT", "通讯端口"},
    {"N36", "Refresh PORT", "刷新串口列表"},
    {"N2", "COM_Settings", "串口设置"},
    {"N23", "COM Settings", "打开串口设置"},
    {"N13", "help", "帮助"},
    {"N22", "Send_Data", "发送"},
    {"N24", "Send_File_Time", "发送文件延时设置"},
    {"sendfile_0", "No delay", "连续发送"},
    {"sendfile_1", "Send 256 bytes delay 1ms", "每次发送256字节延时1ms"},
    {"sendfile_10", "Send 256 bytes delay 10ms", "每次发送256字节延时10ms"},
    {"sendfile_50", "Send 256 bytes delay 50ms", "每次发送256字节延时50ms"},
    {"sendfile_100", "Send 256 bytes delay 100ms", "每次发送256字节延时100ms"},
    {"N12", "Conversion Calculator", "转换计算器"},
    {"N7", "LUA Script", "LUA脚本"},
    {"N33", "repay_author", "回报作者"},
    {"N3", "Display", "显示"},
    {"SpeedButton1", "background color", "背景颜色"},
    {"N14", "help", "帮助"},
    {"N16", "help", "帮助"},
    {"N10", "Multi_Strings", "多字符串"},
    {"N11", "Tools", "小工具"},
    {"STM32ISP1", "STM/GD32ISP Programer", "STM/GD32ISP 烧写器"},
    {"STC15ISP", "STC/IAP15 ISP Programer", "STC/IAP15 ISP烧写器"},
    {"N17", "User Help", "使用帮助(重要，必读！)"},
    {"N18", "Update history", "更新历史"},
    {"N20", "Q and A", "问答集(有问题先看这里)"},
    {"N19", "about", "关于"},
    {"BitBtn1", "DataChart(ShowWave)", "数据波形(示波器)"},
    {"TabSheet1", "Send Multi Char", "多条字符串发送"},
    {"Label5", "<-Drag split   ", "←拖动加宽   "},
    {"CheckBox6", "RoundSend", "循环发送"},
    {"Label24", "Data (DbClick to Write notes)", "字符串(双击注释)          "},
    {"Label25", "Send(note)   ", "点击发送    "},
    {"BitBtn3", "Import", "导入ini"},
    {"BitBtn2", "help", "多条帮助"},
    {"Label11", "order delay", "  顺序 延时"},
    {"isp255_stm32", "Start Download STM/GD32", "开始下载STM/GD32"},
    {"BitBtn7", "STOP", "停止"},
    {"stm32verify", "Verify", "写入后校验"},
    {"writelow", "115200bps,64KBytes/10S Slower", "115200bps,烧写64K字节约10秒,稍慢(普通串口)"},
    {"writemiddle", "460800bps,64KBytes/5S faster(USBCOM)", "460800bps,烧写64K字节约5秒,快速(CH340等USB串口)"},
    {"Label3", "Remote", "远程 "},
    {"Label13", "Local", "本地 "},
    {"disConnect", "Disconn", "断开"},
};

} // namespace

// Returns the one static table by reference; its name and text pointers are string literals, valid
// for the whole run.
const QList<Caption>& captionTable()
{
    return kCaptions;
}

namespace {

// A control of the window by name; the skipped child (another window with controls of
// the same names) is left out.
template <typename T>
T* ownChild(QObject* window, const QObject* skip, const QString& name)
{
    // Each direct child is checked itself, then its whole subtree, before the next child is tried;
    // when two controls share a name, the one under the earlier child wins.
    for (QObject* child : window->children()) {
        // This drops skip together with everything beneath it; a null skip matches no child.
        if (child == skip)
            continue;
        // A same-named child of another type does not end the search; its subtree and later
        // children are still tried.
        if (child->objectName() == name)
            if (auto* t = qobject_cast<T*>(child))
                return t;
        if (auto* t = child->findChild<T*>(name))
            return t;
    }
    return nullptr;
}

// The tab widget that shows `page` as one of its pages, if any.
QTabWidget* tabsShowing(QWidget* page)
{
    // Only the nearest tab-widget ancestor counts: a page itself is found by its indexOf, while a
    // button inside a page gives -1 and so null, even when an outer tab widget exists.
    for (QWidget* p = page->parentWidget(); p; p = p->parentWidget())
        if (auto* tabs = qobject_cast<QTabWidget*>(p))
            return tabs->indexOf(page) >= 0 ? tabs : nullptr;
    return nullptr;
}

// Sets the caption of a control, menu, menu item or page found by its name; names that
// do not exist (yet) are passed over.
void setCaption(QObject* window, const QObject* skip, const QString& name, const QString& text)
{
    // Menus are reached through their menu actions, which carry the menu's name.
    if (QAction* a = ownChild<QAction>(window, skip, name)) {
        a->setText(text);
        // An action takes precedence: a widget of the same name is then left unchanged.
        return;
    }
    QWidget* w = ownChild<QWidget>(window, skip, name);
    // Neither found: nothing changes, and a later call made after the control is built will set
    // it.
    if (!w)
        return;
    // The tab test runs before the button and label tests, so a page gets its tab text even if it
    // is a button or label itself.
    if (QTabWidget* tabs = tabsShowing(w))
        tabs->setTabText(tabs->indexOf(w), text);
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setText(text);
    else if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(text);
}

} // namespace

void applyCaptions(QObject* window, bool english, const QObject* skip)
{
    // Names are ASCII and read as Latin-1; captions are decoded from UTF-8 on every call, so the
    // table itself never changes.
    for (const Caption& c : captionTable())
        setCaption(window, skip, QLatin1String(c.name), QString::fromUtf8(english ? c.english : c.chinese));
}
