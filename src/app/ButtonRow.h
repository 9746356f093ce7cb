#pragma once
// The window's own controls in the row of buttons under the receive window (Panel5).
// The row also holds the components' controls, in this order: "清除窗口" (the receive
// view's), "打开文件", the file's path and "发送文件" (the file send's), then "停止",
// "清发送区" (the send panel's), and the rest of the window's own.

class QCheckBox;
class QFrame;
class QPushButton;

struct ButtonRow {
    QFrame* row = nullptr;                 // Panel5: the row
    QPushButton* stopButton = nullptr;     // Button8 "停止": stop a file send, a programmer run, a wait
    QCheckBox* onTopBox = nullptr;         // CheckBox7 "最前": keep the window on top
    QCheckBox* englishBox = nullptr;       // CheckBox18 "English": interface language
    QPushButton* saveButton = nullptr;     // saveconfig "保存参数": save the settings file
    QPushButton* expandButton = nullptr;   // Button5 "扩展": show or hide the right-hand panel
    QPushButton* hideRowButton = nullptr;  // Button6 "━": hide or show the control row
};
