// Saving, loading and importing the configuration file with the real window.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QStringEncoder>

#include <functional>

#include "FormFixture.h"
#include "ReadOnlyFolder.h"
#include "SavedSetting.h"
#include "config/inifile.h"
#include "display/RxMemo.h"
#include "network/NetworkChannels.h"
#include "multistring/MultiStringPage.h"
#include "services/appfolders.h"

namespace {

// Decodes a UTF-8 source literal into a QString, so the Chinese test text compares equal to what
// the window holds and to what the file decodes to.
QString u8(const char* s)
{
    return QString::fromUtf8(s);
}

// Returns an empty array when the file cannot be opened, so a missing file and an empty file look
// the same to the comparisons below.
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes the bytes as given, with no encoding step. A failed open records a fatal failure and
// returns from this helper only, and the calling test keeps running.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

QString yn(bool b)
{
    return b ? QStringLiteral("Y") : QStringLiteral("N");
}

// Everything the file keeps, read straight from the window.
QStringList state(TForm1* f)
{
    // Builds one labelled entry per saved setting, in a fixed order, so two snapshots taken from
    // different windows line up index by index and a mismatch names the setting.
    QStringList s;
    // Each multi-string row becomes one entry: HEX flag, data, note, order and delay, joined with
    // '|'.
    for (int i = 0; i < MultiStringPage::RowCount; ++i)
        s << QStringLiteral("row%1 %2|%3|%4|%5|%6")
                 .arg(i)
                 .arg(yn(f->multi->rowHex(i)->isChecked()), f->multi->rowData(i)->text(), f->multi->rowNote(i),
                      f->multi->rowOrder(i)->text(), f->multi->rowDelay(i)->text());
    // Only row 0's send button is measured, because one saved width applies to every row (see the
    // N1087 case, where rows 0 and 98 both get 150).
    s << QStringLiteral("sendButtonWidth %1").arg(f->multi->rowSend(0)->width());
    s << QStringLiteral("panelWidth %1").arg(f->right.panel->width());
    // Menu actions are labelled by objectName, so a failure names the action whose checked state
    // differs.
    for (QAction* a : {f->fileSend->noPauseItem, f->fileSend->pause1Item, f->fileSend->pause10Item, f->fileSend->pause50Item, f->fileSend->pause100Item,
                       f->port->openAtStartItem, f->sendPanel->lineModeItem, f->sendPanel->keyModeItem, f->sendPanel->showTypedItem,
                       f->sendPanel->crAddsLfItem, f->receive->limit200kItem, f->receive->limit500kItem, f->receive->limit1mItem, f->receive->limit2mItem, f->receive->limit5mItem, f->port->tcpClientItem,
                       f->port->tcpServerItem, f->port->udpItem})
        s << a->objectName() + QLatin1Char(' ') + yn(a->isChecked());
    for (QCheckBox* b : {f->sendPanel->hexSendBox, f->sendPanel->newLineBox, f->receive->hexDisplayBox, f->port->dtrBox, f->port->rtsBox,
                         f->receive->timeStampsBox, f->buttons.englishBox})
        s << b->objectName() + QLatin1Char(' ') + yn(b->isChecked());
    for (QLineEdit* e : {f->fileSend->pathEdit, f->sendPanel->intervalEdit, f->multi->loopIntervalEdit, f->receive->timeoutEdit, f->network->remoteIP, f->network->remotePort,
                         f->network->localPort, f->sendPanel->checksumStartEdit, f->port->customBaudInput})
        s << e->objectName() + QLatin1Char(' ') + e->text();
    s << QStringLiteral("Edit_Data ") + f->sendPanel->sendBox->toPlainText();
    // textModeText and hexModeText are program-wide and outlive the window. They hold the send box
    // text of the mode that is not shown, and both reach the file.
    s << QStringLiteral("textModeText ") + textModeText;
    s << QStringLiteral("hexModeText ") + hexModeText;
    s << QStringLiteral("verifyBox %1").arg(f->sendPanel->checksumKindBox->currentIndex());
    s << QStringLiteral("ComboBox1 %1").arg(f->sendPanel->checksumEndBox->currentIndex());
    s << QStringLiteral("ComComboBox2 %1").arg(f->port->baudList->currentIndex());
    // BaudRate gives the index into the baud list, not a rate. CustomBaudRate holds the rate used
    // when index 0 is chosen.
    s << QStringLiteral("baud %1 custom %2").arg(f->ComPort->BaudRate()).arg(f->ComPort->CustomBaudRate());
    s << QStringLiteral("channel %1 port %2").arg(f->ChannelMode).arg(f->ComPort->Port());
    s << QStringLiteral("displayLimit %1").arg(f->receive->displayLimit());
    s << QStringLiteral("background ") + f->receive->receiveBox->backgroundColor().name();
    s << QStringLiteral("font %1 %2 ").arg(f->receive->receiveBox->textFont().family()).arg(f->receive->receiveBox->textFont().pointSize())
             + f->receive->receiveBox->textColor().name();
    const QRect g = f->geometry();
    s << QStringLiteral("bounds %1 %2 %3 %4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
    s << QStringLiteral("encoding %1").arg(f->receive->textEncoding());
    s << QStringLiteral("english %1").arg(f->language->english());
    return s;
}

// Reports the entries that differ, readably.
void expectSameState(const QStringList& expected, const QStringList& actual)
{
    // Sizes are asserted first so the loop never indexes past the shorter list. The entries use
    // EXPECT so every differing entry is reported, not only the first.
    ASSERT_EQ(expected.size(), actual.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_EQ(expected[i].toStdString(), actual[i].toStdString());
}

} // namespace

// Readable QStrings in failure messages.
void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

// Builds on FormFixture, whose form, folder, dialogs and createForm the tests use, and adds a
// helper that starts the window from a prepared file.
class ConfigForm : public FormFixture {
protected:
    // The configuration file the window reads at start-up and writes on save, unless
    // setAppConfigFolder points it to another folder.
    QString iniPath() const { return folder.filePath(QStringLiteral("tarvic51.ini")); }

    // Starts the window with a configuration file holding `lines` after the header.
    void startWith(const QString& lines)
    {
        // Drops the running window before the file is rewritten, so createForm builds a fresh
        // window whose start-up read sees only the new content.
        form.reset();
        // ini::encode produces the file's bytes. The ';' line goes first, and the entries follow
        // it.
        writeBytes(iniPath(), ini::encode(u8(";header\r\n") + lines));
        createForm();
    }
};

TEST_F(ConfigForm, EverySettingAndAllRowsComeBackAfterSaveAndLoad)
{
    // Starts from whatever the folder holds, so every value below is set by hand before the first
    // save.
    createForm();
    TForm1* f = form.get();
    for (int i = 0; i < MultiStringPage::RowCount; ++i) {
        f->multi->rowHex(i)->setChecked(i % 2 == 0);
        // Commas, CR, LF and Chinese text prove the writer stores characters that would otherwise
        // split an entry into fields or end its line.
        f->multi->rowData(i)->setText(QStringLiteral("data %1, a,b\r\nnext\nline 汉字").arg(i));
        f->multi->setRowNote(i, QStringLiteral("note %1,\r\n注释").arg(i));
        // i % 100 keeps the order numbers within 0..99. The delays run 1, 8, 15 and so on, so each
        // row differs from its neighbours.
        f->multi->rowOrder(i)->setText(QString::number(i % 100));
        f->multi->rowDelay(i)->setText(QString::number(1 + i * 7));
    }
    f->multi->widenSendButtons();   // send buttons 10 wider: 130
    f->right.panel->resize(520, f->right.panel->height());
    f->fileSend->pause1Item->setChecked(false);
    f->fileSend->pause50Item->setChecked(true);
    f->fileSend->pathEdit->setText(QStringLiteral("/tmp/some file.bin"));
    // Text typed in text mode is kept in textModeText when HEX is switched on, so both the text
    // and the HEX strings get distinct values to round-trip.
    f->sendPanel->hexSendBox->setChecked(false);
    f->sendPanel->sendBox->setPlainText(u8("text, with\ncomma 汉字"));
    f->sendPanel->hexSendBox->setChecked(true);   // remembers the text, shows the HEX text
    f->sendPanel->sendBox->setPlainText(QStringLiteral("AA BB, CC"));
    f->sendPanel->newLineBox->setChecked(true);
    f->sendPanel->intervalEdit->setText(QStringLiteral("250"));
    f->multi->loopIntervalEdit->setText(QStringLiteral("77"));
    f->receive->hexDisplayBox->setChecked(true);
    f->sendPanel->checksumKindBox->setCurrentIndex(2);
    f->port->dtrBox->setChecked(false);
    f->port->rtsBox->setChecked(true);
    f->port->openAtStartItem->setChecked(true);
    f->receive->timeStampsBox->setChecked(false);
    f->receive->timeoutEdit->setText(QStringLiteral("35"));
    f->receive->receiveBox->setBackgroundColor(QColor(10, 20, 30));
    // trigger() rather than setChecked() runs the action's handler, so displayLimit changes along
    // with the check mark.
    f->receive->limit2mItem->trigger();
    f->network->remoteIP->setText(QStringLiteral("127.0.0.2"));
    f->network->remotePort->setText(QStringLiteral("8081"));
    f->network->localPort->setText(QStringLiteral("9091"));
    f->sendPanel->lineModeItem->setChecked(true);
    f->sendPanel->keyModeItem->setChecked(false);
    f->sendPanel->showTypedItem->setChecked(true);
    f->sendPanel->crAddsLfItem->setChecked(true);
    f->sendPanel->checksumStartEdit->setText(QStringLiteral("3"));
    f->sendPanel->checksumEndBox->setCurrentIndex(2);
    f->ComPort->setPort(QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_test-if00-port0"));
    // Index 22 only selects the list entry. applyBaudList passes it to ComPort, which state()
    // reads back.
    f->port->baudList->setCurrentIndex(22);
    f->port->applyBaudList();   // 921600
    f->setGeometry(100, 120, 700, 500);
    QFont font = f->receive->receiveBox->textFont();
    font.setFamily(QStringLiteral("DejaVu Sans Mono"));
    font.setPointSize(12);
    f->receive->receiveBox->setTextFont(font);
    f->receive->receiveBox->setTextColor(QColor(200, 0, 100));
    f->receive->setTextEncoding(ReceiveView::EncodingGBK);
    f->buttons.englishBox->setChecked(true);

    // The snapshot is taken after the save, so anything the save itself adjusts is part of what
    // the reload must reproduce.
    f->settings->save();
    // No dialog message after a save means it succeeded. Failures in these tests always show one.
    ASSERT_TRUE(dialogs.messages().isEmpty()) << dialogs.lastMessage().toStdString();
    const QStringList before = state(f);

    // Because these two values outlive the window, they are set to other values first. Otherwise
    // the comparison would pass even if the file never restored them.
    form.reset();
    textModeText = QStringLiteral("abcdefg");   // program-wide values start afresh
    hexModeText = QStringLiteral("12 FF 00 30");
    createForm();
    // firstUse is false only if the new window found and read the saved file.
    EXPECT_FALSE(form->settings->firstUse);
    expectSameState(before, state(form.get()));
    // These compare with literals rather than with the first window, so a setter that altered the
    // text both times would still be caught.
    EXPECT_EQ(form->multi->rowData(98)->text(), u8("data 98, a,b\r\nnext\nline 汉字"));
    EXPECT_EQ(form->multi->rowNote(98), u8("note 98,\r\n注释"));
    EXPECT_EQ(form->multi->rowSend(0)->width(), 130);

    // A second save writes the same bytes: nothing was lost on the way.
    const QByteArray first = readBytes(iniPath());
    // A second save from the reloaded window must give identical bytes. Any setting dropped or
    // altered by the read would show up as a difference.
    form->settings->save();
    EXPECT_EQ(readBytes(iniPath()), first);
}

TEST_F(ConfigForm, ControlBytesInADataStringComeBackAsCommaCrLf)
{
    createForm();
    // Bytes 0x02, 0x03 and 0x04 are what the file uses to stand for ',', CR and LF inside a field.
    form->multi->rowData(4)->setText(QStringLiteral("a\x02" "b\x03" "c\x04" "d"));
    form->settings->save();
    form.reset();
    createForm();
    // On reading, the file cannot tell stored control bytes from escaped characters, so each comes
    // back as the character it stands for: "a\x02b\x03c\x04d" returns as "a,b\rc\nd".
    EXPECT_EQ(form->multi->rowData(4)->text(), QStringLiteral("a,b\rc\nd"));
}

TEST_F(ConfigForm, ReaderEdgeCases)
{
    // Read before any window exists. It is needed for the oversized-bounds case after the loop.
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    // Each case is the text placed after the header line, plus a check run on the window that
    // loaded it.
    struct Case {
        const char* lines;
        std::function<void(TForm1*)> check;
    };
    const Case cases[] = {
        {"N5=H,11 22\r\nN5=A,\r\n",
         [](TForm1* f) {
             // When the same data key appears twice, the later line wins, even when its data is
             // empty and its flag is A. Row 4 ends empty and not HEX.
             EXPECT_EQ(f->multi->rowData(4)->text(), QString());
             EXPECT_FALSE(f->multi->rowHex(4)->isChecked());
         }},
        {"N105=4,note,50\r\nN105=,,\r\n",
         [](TForm1* f) {
             // For the order/note/delay key, an empty field leaves the value read earlier in
             // place, so ",," changes none of the three.
             EXPECT_EQ(f->multi->rowOrder(4)->text(), QStringLiteral("4"));
             EXPECT_EQ(f->multi->rowNote(4), QStringLiteral("note"));
             EXPECT_EQ(f->multi->rowDelay(4)->text(), QStringLiteral("50"));
         }},
        {"N105=7\r\n",
         [](TForm1* f) {
             // With only the order field present, the note falls back to a default that starts
             // with the row's number, 5, and the delay falls back to 1000.
             EXPECT_EQ(f->multi->rowOrder(4)->text(), QStringLiteral("7"));
             EXPECT_EQ(f->multi->rowNote(4), u8("5无注释"));
             EXPECT_EQ(f->multi->rowDelay(4)->text(), QStringLiteral("1000"));
         }},
        {"N105=x,,abc\r\n",   // numbers that are not: 0 and 1000
         [](TForm1* f) {
             // A non-numeric order reads as 0. A non-numeric delay gets the same 1000 as a missing
             // one.
             EXPECT_EQ(f->multi->rowOrder(4)->text(), QStringLiteral("0"));
             EXPECT_EQ(f->multi->rowDelay(4)->text(), QStringLiteral("1000"));
         }},
        {"N1080=,2\r\n",
         [](TForm1* f) {
             // A numeric second field selects a channel mode: 2 is the TCP server, and its menu
             // item alone is checked.
             EXPECT_EQ(f->ChannelMode, int(ChannelTcpServer));
             EXPECT_TRUE(f->port->tcpServerItem->isChecked());
             EXPECT_FALSE(f->port->tcpClientItem->isChecked());
         }},
        {"N1080=,/dev/serial/by-id/usb-FTDI_FT232R_test-if00-port0\r\n",
         [](TForm1* f) {
             // A value that is not a number is taken as a serial port name. It switches to serial
             // mode and is kept exactly as written.
             EXPECT_EQ(f->ChannelMode, int(ChannelSerial));
             EXPECT_EQ(f->ComPort->Port(), QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_test-if00-port0"));
         }},
        {"N1080=,COM7\r\n",
         [](TForm1* f) {
             EXPECT_EQ(f->ChannelMode, int(ChannelSerial));
             EXPECT_EQ(f->ComPort->Port(), QStringLiteral("COM7"));
         }},
        {"N1081=,9600\r\n",
         [](TForm1* f) {
             // A rate found in the baud list selects its entry: 9600 is index 7. The custom rate
             // input stays hidden.
             EXPECT_EQ(f->port->baudList->currentIndex(), 7);
             EXPECT_EQ(f->ComPort->BaudRate(), 7);
             EXPECT_FALSE(f->port->customBaudInput->isVisibleTo(f));
         }},
        {"N1081=,256000\r\n",
         [](TForm1* f) {
             // 256000 is in the list, at index 16.
             EXPECT_EQ(f->port->baudList->currentIndex(), 16);
             EXPECT_EQ(f->ComPort->BaudRate(), 16);
         }},
        {"N1081=,250000\r\n",
         [](TForm1* f) {
             // A rate missing from the list selects index 0, the custom entry. It shows the input
             // filled with the rate and hands 250000 to ComPort as its custom rate.
             EXPECT_EQ(f->port->baudList->currentIndex(), 0);
             EXPECT_TRUE(f->port->customBaudInput->isVisibleTo(f));
             EXPECT_EQ(f->port->customBaudInput->text(), QStringLiteral("250000"));
             EXPECT_EQ(f->ComPort->BaudRate(), 0);
             EXPECT_EQ(f->ComPort->CustomBaudRate(), 250000);
         }},
        {"N1081=,0\r\n", [](TForm1* f) { EXPECT_EQ(f->port->baudList->currentIndex(), 13); }},
        {"N1082=,100\r\n", [](TForm1* f) { EXPECT_EQ(f->geometry().width(), 400); }},
        {"N1082=,abc\r\n", [](TForm1* f) { EXPECT_EQ(f->geometry().width(), 700); }},
        {"N1084=,-30\r\n", [](TForm1* f) { EXPECT_EQ(f->geometry().x(), -30); }},
        {"N1083=,100\r\n", [](TForm1* f) { EXPECT_EQ(f->geometry().height(), 300); }},
        {"N1067=,10000000\r\n",
         [](TForm1* f) {
             // 10000000 matches no menu item. It is kept as the limit anyway, and the 500k item is
             // the one left checked.
             EXPECT_TRUE(f->receive->limit500kItem->isChecked());
             EXPECT_EQ(f->receive->displayLimit(), 10000000);
         }},
        {"N1067=,200000\r\n",
         [](TForm1* f) {
             // An exact match checks its own item and clears 500k, so only one limit item is
             // checked at a time.
             EXPECT_TRUE(f->receive->limit200kItem->isChecked());
             EXPECT_FALSE(f->receive->limit500kItem->isChecked());
             EXPECT_EQ(f->receive->displayLimit(), 200000);
         }},
        {"N1100=,english\r\n",
         [](TForm1* f) {
             // The value is compared case by case: "english" is not "English", so the box stays
             // clear and the send button keeps its Chinese caption.
             EXPECT_FALSE(f->buttons.englishBox->isChecked());
             EXPECT_EQ(f->sendPanel->sendButton->text(), u8("发  送"));
         }},
        {"N1100=,English\r\n",
         [](TForm1* f) {
             // "English" switches the whole window: the box, the language service and the send
             // button caption all change.
             EXPECT_TRUE(f->buttons.englishBox->isChecked());
             EXPECT_TRUE(f->language->english());
             EXPECT_EQ(f->sendPanel->sendButton->text(), QStringLiteral("SEND"));
         }},
        {" N1056=,111\r\nn1065=,99\r\nN1074=,5",   // blank first, lower-case n, no last line break
         [](TForm1* f) {
             // All three lines are ignored, so the edits keep their defaults of 1000, 20 and 1.
             EXPECT_EQ(f->sendPanel->intervalEdit->text(), QStringLiteral("1000"));
             EXPECT_EQ(f->receive->timeoutEdit->text(), QStringLiteral("20"));
             EXPECT_EQ(f->sendPanel->checksumStartEdit->text(), QStringLiteral("1"));
         }},
        {"N3=A,no widths in this file\r\n",
         [](TForm1* f) {
             // Loading must not create row controls again. Five per row is the count the page
             // builds.
             ASSERT_EQ(f->multi->rowControls.size(), 5 * MultiStringPage::RowCount);
             // Without N1087 the send buttons keep their built-in width of 120.
             EXPECT_EQ(f->multi->rowSend(98)->width(), 120);
             EXPECT_EQ(f->multi->rowData(2)->text(), QStringLiteral("no widths in this file"));
         }},
        {"N1087=,150\r\nN1086=,600\r\n",
         [](TForm1* f) {
             // One N1087 value sets every row's send button, first and last alike. N1086 sets the
             // right-hand panel.
             EXPECT_EQ(f->multi->rowSend(0)->width(), 150);
             EXPECT_EQ(f->multi->rowSend(98)->width(), 150);
             EXPECT_EQ(f->right.panel->width(), 600);
         }},
        {"N1052=,/tmp/a,b.txt\r\n", [](TForm1* f) { EXPECT_EQ(f->fileSend->pathEdit->text(), QStringLiteral("/tmp/a")); }},
        {"N1055=H\r\nN1054=,11 22\r\n",   // the first field counts too
         [](TForm1* f) {
             // The flag in N1055's first field switches the send box to HEX before N1054 is read,
             // so "11 22" is shown as the HEX text.
             EXPECT_TRUE(f->sendPanel->hexSendBox->isChecked());
             EXPECT_EQ(f->sendPanel->sendBox->toPlainText(), QStringLiteral("11 22"));
         }},
        {"N1051=,7\r\n",
         [](TForm1* f) {
             // 7 matches no pause item, and the load leaves all five pause items unchecked.
             for (QAction* a : {f->fileSend->noPauseItem, f->fileSend->pause1Item, f->fileSend->pause10Item, f->fileSend->pause50Item, f->fileSend->pause100Item})
                 EXPECT_FALSE(a->isChecked()) << a->objectName().toStdString();
         }},
        {"N1060=,99\r\nN1075=,-1\r\n",   // an index the list does not have is skipped
         [](TForm1* f) {
             // Both boxes stay at index 0 because neither 99 nor -1 names an item.
             EXPECT_EQ(f->sendPanel->checksumKindBox->currentIndex(), 0);
             EXPECT_EQ(f->sendPanel->checksumEndBox->currentIndex(), 0);
         }},
        {"N0=,x\r\nN100=,x\r\nN200=,x\r\nN1077=,x\r\nN1099=,x\r\nN1102=,x\r\nN-5=,x\r\nN1056=,42\r\n",
         [](TForm1* f) { EXPECT_EQ(f->sendPanel->intervalEdit->text(), QStringLiteral("42")); }},
    };
    // Each case gets its own window and file, so no setting carries over from the previous case.
    for (const Case& c : cases) {
        // Puts the case's file text into every failure message from this iteration.
        SCOPED_TRACE(c.lines);
        startWith(u8(c.lines));
        c.check(form.get());
    }

    // Window bounds larger than the screen.
    startWith(QStringLiteral("N1082=,%1\r\nN1083=,%2\r\nN1084=,%3\r\nN1085=,%4\r\n")
                  .arg(screen.width() + 1).arg(screen.height() + 1).arg(screen.width() + 1).arg(screen.height() + 1));
    // When all four bounds exceed the screen, the window takes fixed bounds of 50,50 and 600x400.
    // By contrast, a width of 100 alone is raised to 400, and an x of -30 is kept.
    EXPECT_EQ(form->geometry(), QRect(50, 50, 600, 400));
}

TEST_F(ConfigForm, ARefusedCustomRateFallsBackTo115200WithTheEnglishMessage)
{
    // 60000000 is not in the list, so it goes to the custom entry. The port then refuses it during
    // start-up.
    startWith(u8("N1081=,60000000\r\n"));
    // The message is in English even though the window has not been switched to English.
    EXPECT_EQ(dialogs.lastMessage(), QStringLiteral("This Port does not support the baudrate,Please try 115200BPS!"));
    // The fallback is index 13, the same entry the rate 0 case selects.
    EXPECT_EQ(form->port->baudList->currentIndex(), 13);
    EXPECT_EQ(form->ComPort->BaudRate(), 13);
    EXPECT_FALSE(form->port->customBaudInput->isVisibleTo(form.get()));
}

TEST_F(ConfigForm, AFileOfTheWindowsProgramLoadsWithItsChineseText)
{
    // Encoding the text as GBK reproduces the bytes of a file written by the Windows program, so
    // this checks that the reader decodes them.
    QStringEncoder gbk("GBK");
    const QByteArray bytes = gbk.encode(u8(
        ";删除本文件可以恢复默认值。\r\n"
        ";\"=\"后面的H表示这是个HEX数据串\r\n"
        "N103=2,欢迎语,1000\r\n"
        "N3=A,欢迎您使用TARVIC!\r\n"
        "\r\n"
        ";主面板ASC字符串\r\n"
        "N1053=,你好\x02世界\r\n"
        ";打开文件地址和名称\r\n"
        "N1052=,D:\\数据\\测试.bin\r\n"
        ";保存窗口字体名称\r\n"
        "N1088=,宋体\r\n"
        ";C:Chinese汉语,E:English\r\n"
        "N1100=,汉语\r\n"
        ";end"));
    writeBytes(iniPath(), bytes);
    createForm();
    // The N103 note also becomes the caption of row 2's send button.
    EXPECT_EQ(form->multi->rowNote(2), u8("欢迎语"));
    EXPECT_EQ(form->multi->rowSend(2)->text(), u8("欢迎语"));
    EXPECT_EQ(form->multi->rowData(2)->text(), u8("欢迎您使用TARVIC!"));
    // The 0x02 byte in N1053 comes back as a comma, both in textModeText and in the visible send
    // box.
    EXPECT_EQ(textModeText, u8("你好,世界"));
    EXPECT_EQ(form->sendPanel->sendBox->toPlainText(), u8("你好,世界"));
    // Backslashes in the path are kept as written.
    EXPECT_EQ(form->fileSend->pathEdit->text(), u8("D:\\数据\\测试.bin"));
    EXPECT_EQ(form->receive->receiveBox->textFont().family(), u8("宋体"));
    // Any language value other than "English", here a Chinese word, leaves the window in Chinese.
    EXPECT_FALSE(form->buttons.englishBox->isChecked());
}

TEST_F(ConfigForm, SavingIntoAFolderThatCannotBeWrittenKeepsTheOldFile)
{
    const QString program = folder.filePath(QStringLiteral("program"));
    ASSERT_TRUE(QDir().mkpath(program));
    // Points the window at its own subfolder, so that folder alone can be made unwritable.
    setAppConfigFolder(program);
    createForm();
    form->settings->save();
    const QString path = program + QStringLiteral("/tarvic51.ini");
    const QByteArray old = readBytes(path);
    // The first save must have produced a file, or the later comparison would prove nothing.
    ASSERT_FALSE(old.isEmpty());

    ReadOnlyFolder readOnly(program);
    // The folder cannot be made unwritable for every user or file system, so the test is skipped
    // rather than failed.
    if (!readOnly.ok())
        GTEST_SKIP() << "no way to make a folder unwritable for this user on this file system";
    form->multi->rowData(0)->setText(QStringLiteral("changed"));
    form->settings->save();
    // The failure message starts with fixed Chinese text and also names the file path.
    EXPECT_TRUE(dialogs.lastMessage().startsWith(u8("无法保存ini文件!请拷贝exe文件到且它目录试试.")))
        << dialogs.lastMessage().toStdString();
    EXPECT_TRUE(dialogs.lastMessage().contains(path));
    // The system's reason closes the message.
    const QStringList lines = dialogs.lastMessage().split(QStringLiteral("\r\n"));
    // Split at CRLF, the message has three lines. The last one, the system's reason, must not be
    // empty.
    EXPECT_EQ(lines.size(), 3) << dialogs.lastMessage().toStdString();
    EXPECT_FALSE(lines.last().isEmpty());
    // Switching to English changes the language of the next failure message too.
    form->buttons.englishBox->setChecked(true);
    form->settings->save();
    EXPECT_TRUE(dialogs.lastMessage().startsWith(
        QStringLiteral("The directory is not to be written.The ini can not be saved!")));
    readOnly.release();
    // The failed save left the previous file byte for byte.
    EXPECT_EQ(readBytes(path), old);
}

TEST_F(ConfigForm, ImportCopiesTheChosenFileAndAppliesIt)
{
    createForm();
    form->settings->save();
    // The chosen file lies outside the configuration folder, so import has to copy it in.
    QTemporaryDir elsewhere;
    const QString chosen = elsewhere.filePath(QStringLiteral("other.txt"));
    // N103 with a note and an empty delay checks that the note reaches the send button while the
    // empty field is skipped.
    const QByteArray bytes = ini::encode(u8(";imported\r\nN1056=,4321\r\nN3=H,AA BB\r\nN103=,导入,\r\n"
                                            "N1087=,160\r\n"));
    writeBytes(chosen, bytes);
    // openAnswers queues the path the next open-file dialog returns.
    dialogs.openAnswers << chosen;
    form->settings->import();
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.lastMessage().toStdString();
    // The configuration file now holds exactly the chosen file's bytes: import copies rather than
    // re-saves.
    EXPECT_EQ(readBytes(iniPath()), bytes);
    // reloading is set once an import has copied and applied a file. Compare the cancelled case,
    // where it stays false.
    EXPECT_TRUE(form->settings->reloading);
    EXPECT_EQ(form->sendPanel->intervalEdit->text(), QStringLiteral("4321"));
    EXPECT_TRUE(form->multi->rowHex(2)->isChecked());
    EXPECT_EQ(form->multi->rowData(2)->text(), QStringLiteral("AA BB"));
    EXPECT_EQ(form->multi->rowSend(2)->text(), u8("导入"));
    EXPECT_EQ(form->multi->rowSend(0)->width(), 160);
    // Import must not rebuild the row controls either.
    EXPECT_EQ(form->multi->rowControls.size(), 5 * MultiStringPage::RowCount);
    // Rows the file does not name keep what they held.
    EXPECT_EQ(form->multi->rowData(1)->text(), QStringLiteral("output string"));
}

TEST_F(ConfigForm, ImportingAFileWithoutEntriesChangesNothingAndTheNextSaveWritesAll)
{
    createForm();
    // An unsaved change, so the later save shows the window's values rather than the imported
    // file's.
    form->sendPanel->intervalEdit->setText(QStringLiteral("555"));
    const QStringList before = state(form.get());
    QTemporaryDir elsewhere;
    const QString chosen = elsewhere.filePath(QStringLiteral("empty.ini"));
    writeBytes(chosen, ";nothing here\r\n");
    dialogs.openAnswers << chosen;
    form->settings->import();
    // A file with only a comment line applies nothing: every setting matches the snapshot.
    expectSameState(before, state(form.get()));
    form->settings->save();
    // The save after that import writes every entry, from the rows up to N99, through the ";end"
    // trailer, not the near-empty copied file.
    const QString text = ini::decode(readBytes(iniPath()));
    EXPECT_TRUE(text.contains(QStringLiteral("\r\nN1056=,555\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\r\nN99=A,")));
    EXPECT_TRUE(text.endsWith(QStringLiteral(";end")));
}

TEST_F(ConfigForm, ACancelledImportShowsTheReadErrorInTheCurrentLanguage)
{
    createForm();
    form->settings->save();
    const QByteArray old = readBytes(iniPath());
    // An empty answer is what a cancelled dialog returns.
    dialogs.openAnswers << QString();
    form->settings->import();
    // The read error follows the window's current language: Chinese first, English once the box is
    // checked.
    EXPECT_EQ(dialogs.lastMessage(), u8("文件读取失败!"));
    form->buttons.englishBox->setChecked(true);
    dialogs.openAnswers << QString();
    form->settings->import();
    EXPECT_EQ(dialogs.lastMessage(), QStringLiteral("File read error!"));
    // A folder chosen by mistake is not a file either.
    dialogs.openAnswers << folder.path();
    form->settings->import();
    EXPECT_EQ(dialogs.lastMessage(), QStringLiteral("File read error!"));
    // None of the three failed imports touched the file or set reloading.
    EXPECT_EQ(readBytes(iniPath()), old);
    EXPECT_FALSE(form->settings->reloading);
}

TEST_F(ConfigForm, ImportIntoAFolderThatCannotBeWrittenKeepsFileAndSettings)
{
    const QString program = folder.filePath(QStringLiteral("program"));
    ASSERT_TRUE(QDir().mkpath(program));
    setAppConfigFolder(program);
    createForm();
    form->settings->save();
    const QString path = program + QStringLiteral("/tarvic51.ini");
    const QByteArray old = readBytes(path);
    const QStringList before = state(form.get());

    const QString chosen = folder.filePath(QStringLiteral("other.ini"));
    // The entries would change the interval and row 0 if they were applied.
    writeBytes(chosen, ini::encode(u8("N1056=,4321\r\nN1=A,changed\r\n")));
    ReadOnlyFolder readOnly(program);
    if (!readOnly.ok())
        GTEST_SKIP() << "no way to make a folder unwritable for this user on this file system";
    dialogs.openAnswers << chosen;
    form->settings->import();
    // Copying into the unwritable folder fails with the save-failure message.
    EXPECT_TRUE(dialogs.lastMessage().startsWith(u8("无法保存ini文件!请拷贝exe文件到且它目录试试.")));
    readOnly.release();
    EXPECT_EQ(readBytes(path), old);
    // Nothing from the chosen file was applied, so the window still matches its earlier snapshot.
    expectSameState(before, state(form.get()));
}

TEST_F(ConfigForm, ASaveAskedForWhileLoadingWritesTheWholeLoadedState)
{
    createForm();
    // Any handler that saves while the loader sets its control (here the HEX display box)
    // must not write the settings that are not loaded yet.
    QObject::connect(form->receive->hexDisplayBox, &QCheckBox::toggled, form.get(), [this] { form->settings->save(); });
    QTemporaryDir elsewhere;
    const QString chosen = elsewhere.filePath(QStringLiteral("other.ini"));
    // The HEX display entry comes first, so the handler's save runs before the timeout and
    // language entries are reached.
    writeBytes(chosen, ini::encode(u8("N1059=,Y\r\nN1065=,99\r\nN1100=,English\r\n")));
    dialogs.openAnswers << chosen;
    form->settings->import();
    // Confirms the load went on past the save and applied the timeout.
    ASSERT_EQ(form->receive->timeoutEdit->text(), QStringLiteral("99"));
    // Each of these lines follows a line break, so they come from a save and not from the copied
    // file, where N1059 opens the text. The values 99 and English could only get there from the
    // file being loaded, not from the window.
    const QString onDisk = ini::decode(readBytes(iniPath()));
    EXPECT_TRUE(onDisk.contains(QStringLiteral("\r\nN1065=,99\r\n")));
    EXPECT_TRUE(onDisk.contains(QStringLiteral("\r\nN1100=,English\r\n")));
    EXPECT_TRUE(onDisk.contains(QStringLiteral("\r\nN1059=,Y\r\n")));
}

TEST_F(ConfigForm, TheRightHandPanelKeepsARealWidthWhetherShownOrNot)
{
    // Saves, then reads key 1086, the right-hand panel width, back from the file.
    auto savedWidth = [this] {
        form->settings->save();
        return savedSetting(iniPath(), "1086").toInt();
    };
    // Never shown, in a shown window: the design width.
    form.reset();
    // With no file, the window starts from its built-in values.
    QFile::remove(iniPath());
    createForm();
    form->show();
    pump(50);
    ASSERT_FALSE(form->right.panel->isVisible());
    // A panel never shown has no laid-out width of its own, yet the saved value is the design
    // width, 418.
    EXPECT_EQ(savedWidth(), 418);

    // Shown and widened, then hidden again: the last width it had.
    form->Button5Click();
    pump(50);
    ASSERT_TRUE(form->right.panel->isVisible());
    const int total = form->right.splitter->width();
    // Gives the panel 500 pixels of the splitter, so its width is known to exceed the design
    // width.
    form->right.splitter->setSizes({total - 500, 500});
    pump(50);
    const int shown = form->right.panel->width();
    ASSERT_GT(shown, 418);
    EXPECT_EQ(savedWidth(), shown);
    form->Button5Click();
    pump(50);
    ASSERT_FALSE(form->right.panel->isVisible());
    // Once hidden, the panel still reports the width it last had when shown.
    EXPECT_EQ(savedWidth(), shown);

    // Read from the file and never shown: written back as read.
    startWith(QStringLiteral("N1086=,450\r\nN1087=,120\r\n"));
    form->show();
    pump(50);
    EXPECT_EQ(savedWidth(), 450);
}

// Every entry a component hands over for saving reaches the file and comes back: a key a
// new component forgets to list in the format's table would otherwise vanish silently.
TEST_F(ConfigForm, EveryKeyAComponentSavesIsInTheFileAndComesBack)
{
    createForm();
    // A component with a key of its own that the format's table does not know.
    struct Probe : SettingsOwner {
        QString value = QStringLiteral("probe value");
        QString applied;
        // saveSettings adds its entry to the map that content() gathers from every owner.
        void saveSettings(std::map<int, QString>& s) const override { s[1777] = value; }
        // applySetting returns true only for its own key, telling the loader the entry was taken.
        // field[1] holds the value after the flag field.
        bool applySetting(const ini::Entry& e) override
        {
            if (e.key != 1777)
                return false;
            applied = e.field[1];
            return true;
        }
    } probe;
    // Registered after the window is built, so it takes part in the saves and loads below.
    form->settings->owners.push_back(&probe);
    // The map every owner hands over. Each of its keys is checked below against the file.
    const std::map<int, QString> saved = form->settings->content().settings;
    ASSERT_TRUE(saved.count(1777));
    form->settings->save();
    ASSERT_TRUE(dialogs.messages().isEmpty()) << dialogs.lastMessage().toStdString();

    const QByteArray bytes = readBytes(iniPath());
    // The extra CRLF lets the last entry match the same "\r\n...\r\n" pattern as the others.
    const QString text = ini::decode(bytes) + QStringLiteral("\r\n");
    for (const auto& [key, value] : saved) {
        const QString line = QStringLiteral("\r\nN%1=,").arg(key) + value + QStringLiteral("\r\n");
        EXPECT_TRUE(text.contains(line)) << "key " << key << " was not written as " << line.toStdString();
    }
    // Read back by the owner it belongs to.
    form->settings->applyText(bytes);
    EXPECT_EQ(probe.applied, probe.value);
    // The probe is a local object, so it is removed before the test returns, while the window that
    // holds its pointer still exists.
    form->settings->owners.pop_back();
}

// Bytes the file's encoding does not know (a file edited in another program) are written
// back as they were by a save that did not change their setting.
TEST_F(ConfigForm, BytesThatAreNotGb18030ComeBackUnchangedFromASave)
{
    // The 0xFF 0x80 and 0x81 bytes do not form characters in the file's encoding.
    const QByteArray stray = "N1053=,a\xff\x80z\r\nN1=A,x\x81\r\n";
    form.reset();
    // Written raw rather than through ini::encode, so the stray bytes reach the file exactly as
    // given.
    writeBytes(iniPath(), QByteArray(";header\r\n") + stray);
    createForm();
    form->settings->save();
    const QByteArray bytes = readBytes(iniPath());
    // Neither setting changed, so the save writes both lines with their original bytes.
    EXPECT_TRUE(bytes.contains("\r\nN1053=,a\xff\x80z\r\n")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("\r\nN1=A,x\x81\r\n")) << bytes.toStdString();
}
