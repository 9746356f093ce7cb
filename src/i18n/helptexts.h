#pragma once
// The fixed texts of the help and information commands. They are Chinese in both
// interface languages.
#include <QString>

namespace helptext {

QString userHelp();            // 使用帮助, replaces the receive window
QString multiStringHelp();     // 多条帮助, message box
QString questionsAndAnswers(); // 问答集, replaces the receive window
QString versionHistory();      // 更新历史, replaces the receive window
QString supportAuthor();       // 回报作者, replaces the receive window
QString about();               // 关于, message box
QString portSettingsHelp();    // 串口设置/帮助, message box
QString displayHelp();         // 显示/帮助, message box

} // namespace helptext
