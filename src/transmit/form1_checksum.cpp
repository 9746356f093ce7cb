// The checksum fields of the send area: computing, tidying the start field, help.
#include "app/TForm1.h"
#include "multistring/MultiStringPage.h"

QByteArray TForm1::calcVerify(const QByteArray& data, int kind, int tail)
{
    if (kind <= checksum::None || kind >= checksum::KindCount)
        return {};
    const checksum::Range range = checksum::coveredRange(data.size(), verify_Num_edit->text(), tail);
    if (!range.valid) {
        if (!verifyWarningOpen_) {
            // Under timed or loop send the same warning would come back one interval
            // after every OK, and the switch that stops it could never be reached.
            if (CheckBox3->isChecked() || multi->loopSending())
                stopTimedAndLoopSend();
            verifyWarningOpen_ = true;
            dialogs().messageBox(this, QStringLiteral("警告!\r\n需校验的数据长度小于等于0字节!\r\n"
                                                      "起始校验字节位置或末尾校验位置设置有误,\r\n本次校验结果无效!"));
            verifyWarningOpen_ = false;
        }
        return {};
    }
    return checksum::compute(data.mid(range.first, range.count), kind);
}

void TForm1::verify_Num_editExit()
{
    const QString text = verify_Num_edit->text();
    if (text.isEmpty() || text == QLatin1String("0"))
        verify_Num_edit->setText(QStringLiteral("1"));
    ComboBox1Change();
}

void TForm1::ComboBox1Change()
{
    // Compared with the send box as it goes out (line breaks as kept, escapes unread),
    // counted in bytes of the text encoding: "中文ab" in GBK is six bytes long, not four.
    const qsizetype bytes = textToBytes(sendBoxText()).size();
    if (checksum::startNumber(verify_Num_edit->text()) > bytes)
        verify_Num_edit->setText(QString::number(bytes));
}

void TForm1::BitBtn8Click()
{
    const QString zh = QStringLiteral(
        "数据串加帧首尾校验\r\n\r\n"
        "发送的数据串可看作一帧: 帧头 + 数据 + 校验 + 帧尾.\r\n"
        "1. \"第 n 字节\": 从第 n 个字节(第一个字节填1)开始计算校验, 前面的字节是帧头, 不参与校验;\r\n"
        "2. \"至\"后面的选项: 最后 0 到 4 个字节是帧尾, 不参与校验, 校验值插在帧尾前面;\r\n"
        "   选\"末尾\"时校验值加在最后.\r\n"
        "3. 校验方式: ModbusCRC16 和 CCITT-CRC16 (低字节在前), CRC32 (最低字节在前),\r\n"
        "   0-ADD8 (连同校验值累加和为0), ADD8, XOR8, ADD16 (高字节在前); None 为不加校验.\r\n"
        "4. 发送后, 右边的框显示本次插入的校验值.\r\n"
        "HEX发送和字符串发送都可用, 发送区、多条字符串和循环发送都有效.\r\n"
        "勾选\"加回车换行\"时, 回车换行也参与校验, 除非帧尾选 -2.\r\n\r\n"
        "例 (HEX发送): AA 55 06 FF 00 30 88 99 AB EE\r\n"
        "帧头 AA 55, 帧尾 EE: 第 3 字节 至 第-1, 校验选 XOR8.\r\n"
        "参与校验: 06 FF 00 30 88 99 AB, 异或结果 73.\r\n"
        "实际发送: AA 55 06 FF 00 30 88 99 AB 73 EE, 校验框显示 73.");
    // Like the other help texts, the same Chinese text in both languages.
    dialogs().messageBox(this, zh, QStringLiteral("帮助"), Dialogs::OkOnly, Dialogs::Information);
}
