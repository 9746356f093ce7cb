// The receive view alone: a bare panel and menu, no main window, a recording host, the
// shared receive history; a pty for the serial path.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "WaitUntil.h"

#include "PtyPair.h"
#include "RecordingDialogs.h"
#include "config/inifile.h"
#include "display/ByteRender.h"
#include "display/ReceiveHistory.h"
#include "display/ReceiveView.h"
#include "display/RxMemo.h"
#include "serial/TComPort.h"

namespace {

const QRegularExpression kHeaderCn(QStringLiteral("^\r\n\\[\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\\]收←◆"));
const QRegularExpression kHeaderEn(QStringLiteral("^\r\n\\[\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\\]IN←◆"));

// A view built into a bare panel and menu the way the window builds it, with a host
// that records what the view asks of it.
struct Bench {
    QWidget panel;
    QMenu menu;
    QProgressBar* bar = new QProgressBar(&panel);
    ReceiveHistory history;
    TComPort* port = nullptr;
    bool english = false;
    bool serial = false;
    QList<QByteArray> arrived;
    std::optional<quint32> runCursor;
    QString interval = QStringLiteral("1000");
    int sentClears = 0;
    std::optional<bool> stampsBeforeRun;
    int saves = 0;
    quint32 tick = 1000;
    QAction* help = nullptr;
    std::unique_ptr<ReceiveView> view;

    explicit Bench(TComPort* serialPort = nullptr) : port(serialPort)
    {
        bar->hide();
        view.reset(new ReceiveView(history, port,
                                   ReceiveView::Host{
                                       [this] { return english; },
                                       [this] { return serial; },
                                       [this](const QByteArray& chunk) { arrived << chunk; },
                                       [this]() -> quint32* { return runCursor ? &*runCursor : nullptr; },
                                       [this] { return bar; },
                                       [this] { return interval; },
                                       [this] { ++sentClears; },
                                       [this] { return stampsBeforeRun; },
                                       [this] { ++saves; },
                                   }));
        view->makeReceiveWindow(&panel);
        view->makeClearButton(&panel);
        view->makeHexBox(&panel);
        view->makeTimeStampControls(&panel);
        view->makeMenuItems(&menu);
        menu.addSeparator();
        help = menu.addAction(QStringLiteral("帮助"));
        view->makeEncodingItems(&menu, help);
        view->rxTickSource = [this] { return tick; };
    }
    void rx(const QByteArray& bytes) { view->displayCOMdata(bytes, int(bytes.size())); }
    QString window() const { return view->receiveBox->toPlainText(); }
    std::map<int, QString> saved() const
    {
        std::map<int, QString> s;
        view->saveSettings(s);
        return s;
    }
};

class ReceiveViewAlone : public ::testing::Test {
protected:
    RecordingDialogs dialogs;
    Bench b;
};

} // namespace

TEST_F(ReceiveViewAlone, ControlsKeepTheirDesignNamesCaptionsAndMenuPlaces)
{
    const struct {
        QObject* control;
        const char* name;
        const char* caption;
    } controls[] = {
        {b.view->receiveBox, "Memo", nullptr},
        {b.view->clearButton, "Button1", "清除窗口"},
        {b.view->hexDisplayBox, "CheckBox5", "HEX显示"},
        {b.view->timeStampsBox, "timeoutCRLF", "加时间戳和分包显示,"},
        {b.view->timeoutLabel, "Label1", "超时时间:"},
        {b.view->timeoutEdit, "timeoutText", "20"},
        {b.view->timeoutUnitLabel, "Label9", "ms"},
    };
    for (const auto& c : controls) {
        EXPECT_EQ(b.panel.findChild<QWidget*>(QLatin1String(c.name)), c.control) << c.name;
        if (!c.caption)
            continue;
        QString text;
        if (auto* button = qobject_cast<QAbstractButton*>(c.control))
            text = button->text();
        else if (auto* label = qobject_cast<QLabel*>(c.control))
            text = label->text();
        else if (auto* edit = qobject_cast<QLineEdit*>(c.control))
            text = edit->text();
        EXPECT_EQ(text, QString::fromUtf8(c.caption)) << c.name;
    }
    EXPECT_TRUE(b.view->timeStampsBox->isChecked());
    EXPECT_FALSE(b.view->hexDisplayBox->isChecked());

    // The Display menu as the window shows it, with the window's help item last.
    QStringList items;
    for (QAction* a : b.menu.actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->objectName() + QLatin1Char(' ') + a->text());
    EXPECT_EQ(items, QStringList({QStringLiteral("SpeedButton2 字体/大小/..."), QStringLiteral("SpeedButton1 背景颜色"),
                                  QStringLiteral("-"), QStringLiteral("N29 显示缓冲上限"), QStringLiteral("-"),
                                  QStringLiteral("EncodingGBK GBK"), QStringLiteral("EncodingUTF8 UTF-8"),
                                  QStringLiteral("-"), QStringLiteral(" 帮助")}));
    QStringList limits;
    for (QAction* a : b.view->limitMenu->actions())
        limits << a->objectName() + QLatin1Char(' ') + a->text();
    EXPECT_EQ(limits, QStringList({QStringLiteral("N200K 200K"), QStringLiteral("N500K 500K"), QStringLiteral("N1M 1M"),
                                   QStringLiteral("N2M 2M"), QStringLiteral("N5M 5M")}));
    EXPECT_TRUE(b.view->encodingUtf8Item->isChecked());
    EXPECT_FALSE(b.view->encodingGbkItem->isChecked());
}

// Every chunk goes to the host first, then into the three histories; the window shows
// the text form or, with "HEX显示" ticked, the HEX form of the new bytes.
TEST_F(ReceiveViewAlone, TextAndHexChunksFillWindowHistoriesAndTheHost)
{
    b.view->timeStampsBox->setChecked(false);
    const QByteArray first("A\0B\rC\nD", 7);
    b.rx(first);
    EXPECT_EQ(b.window(), QStringLiteral("A\\0BC\r\nD"));
    b.view->hexDisplayBox->setChecked(true);
    b.rx("\r\n");
    b.rx(QByteArray());   // nothing arrived: nothing happens
    EXPECT_EQ(b.window(), QStringLiteral("A\\0BC\r\nD0D 0A "));
    EXPECT_EQ(b.arrived, QList<QByteArray>({first, QByteArray("\r\n")}));
    EXPECT_EQ(b.history.receivedByteCount, 9);
    EXPECT_EQ(b.history.rxRawHistory, first + "\r\n");
    EXPECT_EQ(b.history.rxHexHistory, QStringLiteral("41 00 42 0D 43 0A 44 0D 0A "));
    EXPECT_EQ(b.history.rxTextHistory, QStringLiteral("A\\0BC\r\nD\r\n"));
    EXPECT_EQ(b.view->shownForm("AB"), QStringLiteral("41 42 "));

    // A mouse click on the box redraws the window from the history of the new mode.
    b.panel.show();
    QTest::mouseClick(b.view->hexDisplayBox, Qt::LeftButton);
    EXPECT_FALSE(b.view->hexDisplayBox->isChecked());
    EXPECT_EQ(b.window(), QStringLiteral("A\\0BC\r\nD\r\n"));
    EXPECT_EQ(dialogs.count(QStringLiteral("message")), 0);

    // "清除窗口": window, histories and both counters.
    b.view->clearButton->click();
    EXPECT_EQ(b.window(), QString());
    EXPECT_EQ(b.history.receivedByteCount, 0);
    EXPECT_TRUE(b.history.rxRawHistory.isEmpty());
    EXPECT_TRUE(b.history.rxHexHistory.isEmpty());
    EXPECT_TRUE(b.history.rxTextHistory.isEmpty());
    EXPECT_EQ(b.sentClears, 1);
}

// The injected tick decides where a packet starts: a header goes in front of a chunk
// that comes more than the time-out after the previous one, in the host's language.
TEST_F(ReceiveViewAlone, TimeStampsSplitPacketsByTheInjectedTick)
{
    b.view->timeoutEdit->setText(QStringLiteral("20"));
    b.tick = 5000;
    b.rx("HI");
    EXPECT_TRUE(kHeaderCn.match(b.window()).hasMatch()) << qPrintable(b.window());
    EXPECT_TRUE(b.window().endsWith(QStringLiteral("收←◆HI")));
    EXPECT_EQ(b.view->lastRxTick(), 5000u);

    const struct {
        quint32 step;
        bool english;
        bool header;
    } steps[] = {{5, false, false}, {20, false, false}, {21, false, true}, {0, false, false},
                 {100, true, true}, {19, true, false}};
    for (const auto& s : steps) {
        b.view->receiveBox->clear();
        b.english = s.english;
        b.tick += s.step;
        b.rx("HI");
        const QRegularExpression& header = s.english ? kHeaderEn : kHeaderCn;
        EXPECT_EQ(header.match(b.window()).hasMatch(), s.header) << "gap " << s.step << ": " << qPrintable(b.window());
        EXPECT_TRUE(b.window().endsWith(QStringLiteral("HI")));
    }
    // Stamps off: the tick is not even taken.
    b.view->timeStampsBox->setChecked(false);
    const quint32 last = b.view->lastRxTick();
    b.view->receiveBox->clear();
    b.tick += 1000;
    b.rx("HI");
    EXPECT_EQ(b.window(), QStringLiteral("HI"));
    EXPECT_EQ(b.view->lastRxTick(), last);
    // The history never holds the headers.
    EXPECT_FALSE(b.history.rxTextHistory.contains(QStringLiteral("◆")));
    EXPECT_EQ(b.history.rxRawHistory, QByteArray("HI").repeated(8));
}

// A character cut between two chunks is shown once, whole, when its last byte comes;
// HEX display shows the bytes at once while the text history waits for the character.
TEST_F(ReceiveViewAlone, CharacterSplitBetweenChunksAppearsOnceInEitherEncoding)
{
    b.view->timeStampsBox->setChecked(false);
    const struct {
        int encoding;
        QList<QByteArray> chunks;
        const char* shown;
    } cases[] = {
        {ReceiveView::EncodingGBK, {"\xD6", "\xD0"}, "中"},
        {ReceiveView::EncodingGBK, {"x\xD6", "\xD0y"}, "x中y"},
        {ReceiveView::EncodingUTF8, {"\xE4", "\xB8\xAD"}, "中"},
        {ReceiveView::EncodingUTF8, {"x\xE4\xB8", "\xAD", "y"}, "x中y"},
    };
    for (const auto& c : cases) {
        b.view->clearWindow();
        b.view->setTextEncoding(c.encoding);
        QByteArray all;
        for (const QByteArray& chunk : c.chunks) {
            b.rx(chunk);
            all += chunk;
        }
        EXPECT_EQ(b.window(), QString::fromUtf8(c.shown)) << c.shown;
        EXPECT_EQ(b.history.rxTextHistory, QString::fromUtf8(c.shown));
        EXPECT_EQ(b.history.rxRawHistory, all);
    }

    b.view->clearWindow();
    b.view->encodingGbkItem->trigger();
    EXPECT_EQ(b.view->textEncoding(), int(ReceiveView::EncodingGBK));
    EXPECT_TRUE(b.view->encodingGbkItem->isChecked());
    EXPECT_FALSE(b.view->encodingUtf8Item->isChecked());
    b.view->hexDisplayBox->setChecked(true);
    b.rx("\xD6");
    EXPECT_EQ(b.window(), QStringLiteral("D6 "));
    EXPECT_EQ(b.history.rxTextHistory, QString());
    b.rx("\xD0");
    EXPECT_EQ(b.window(), QStringLiteral("D6 D0 "));
    EXPECT_EQ(b.history.rxTextHistory, QStringLiteral("中"));
    // Typed text is encoded the same way; an unknown encoding changes nothing.
    EXPECT_EQ(b.view->textToBytes(QStringLiteral("中")), QByteArray("\xD6\xD0"));
    b.view->setTextEncoding(7);
    EXPECT_EQ(b.view->textEncoding(), int(ReceiveView::EncodingGBK));
    EXPECT_TRUE(b.view->encodingGbkItem->isChecked());
    b.view->encodingUtf8Item->trigger();
    EXPECT_EQ(b.view->textToBytes(QStringLiteral("中")), QByteArray("\xE4\xB8\xAD"));
    EXPECT_EQ(b.view->decodeBytes("\xE4\xB8\xAD"), QStringLiteral("中"));
}

// Past the display limit window and histories keep the newest 100000 bytes; a
// programmer run reading the history lets go only of bytes it has read, and its read
// position moves with the cut.
TEST_F(ReceiveViewAlone, TrimAtTheDisplayLimitAloneAndUnderARun)
{
    b.view->timeStampsBox->setChecked(false);
    b.view->limit200kItem->trigger();
    ASSERT_EQ(b.view->displayLimit(), 200000);
    QByteArray all;
    for (int i = 0; all.size() < 200000; ++i)
        all += QByteArray("line ") + QByteArray::number(i) + "\n";
    all.truncate(200000);
    b.rx(all);   // exactly at the limit: kept whole
    ASSERT_EQ(b.history.rxRawHistory.size(), 200000);
    b.rx("tail\n");
    all += "tail\n";
    EXPECT_EQ(b.history.receivedByteCount, 100000);
    EXPECT_EQ(b.history.rxRawHistory, all.right(100000));
    EXPECT_EQ(b.history.rxHexHistory, bytesToHexText(all.right(100000)));
    EXPECT_EQ(b.history.rxTextHistory, QString::fromLatin1(displayFormBytes(all.right(100000))));
    EXPECT_EQ(b.window(), b.history.rxTextHistory);

    // Under a run that has read 50000 bytes: nothing may go yet.
    b.view->clearWindow();
    b.runCursor = 50000;
    const QByteArray block(150001, 'r');
    b.rx(block);
    b.rx(QByteArray(60000, 's'));
    EXPECT_EQ(b.history.rxRawHistory.size(), 210001);
    EXPECT_EQ(*b.runCursor, 50000u);
    // It has read 105000: those go (not the 110002 a trim alone would cut), its position
    // moves back by as many, and "R:" counts what is kept.
    *b.runCursor = 105000;
    b.rx("t");
    EXPECT_EQ(b.history.rxRawHistory.size(), 105002);
    EXPECT_EQ(*b.runCursor, 0u);
    EXPECT_EQ(b.history.receivedByteCount, 105002);
    EXPECT_TRUE(b.history.rxRawHistory.endsWith(QByteArray(60000, 's') + "t"));
    EXPECT_EQ(b.window(), b.history.rxTextHistory);
}

// A port falling behind lowers the limit to 200K for the time being; the note comes once,
// on the first refresh after the line went quiet, and the saved limit stays the user's.
TEST_F(ReceiveViewAlone, FallingBehindLowersTheLimitAndSaysSoOnceTheLineIsQuiet)
{
    b.view->timeStampsBox->setChecked(false);
    b.view->limit5mItem->trigger();
    b.view->portFallingBehind();
    EXPECT_EQ(b.view->displayLimit(), 200000);
    EXPECT_EQ(b.view->chosenDisplayLimit(), 5000000);
    EXPECT_TRUE(b.view->limit200kItem->isChecked());
    EXPECT_FALSE(b.view->limit5mItem->isChecked());
    b.rx("flood");
    b.view->refresh();   // still arriving
    EXPECT_EQ(b.window(), QStringLiteral("flood"));
    b.view->portFallingBehind();   // again: said once all the same
    b.view->refresh();   // quiet
    const QString note = QStringLiteral("显示缓冲上限已暂时降为200K (保存的上限仍为5000000)");
    EXPECT_EQ(b.window().count(note), 1) << qPrintable(b.window());
    b.view->refresh();
    EXPECT_EQ(b.window().count(note), 1);
    EXPECT_EQ(b.saved()[1067], QStringLiteral("5000000"));
}

// Every entry the view saves comes back through the real file writer and reader into a
// second view; a programmer run's changed time stamps are saved as they were before it.
TEST_F(ReceiveViewAlone, SettingsEntriesRoundTripThroughTheFile)
{
    ReceiveView& v = *b.view;
    v.hexDisplayBox->setChecked(true);
    v.timeStampsBox->setChecked(false);
    v.timeoutEdit->setText(QStringLiteral("35"));
    v.receiveBox->setBackgroundColor(QColor(10, 20, 30));
    v.limit2mItem->trigger();
    QFont font = v.receiveBox->textFont();
    font.setFamily(QStringLiteral("DejaVu Sans Mono"));
    font.setPointSize(13);
    v.receiveBox->setTextFont(font);
    v.receiveBox->setTextColor(QColor(200, 0, 100));
    v.setTextEncoding(ReceiveView::EncodingGBK);

    const std::map<int, QString> s = b.saved();
    const std::map<int, QString> expected = {
        {1059, QStringLiteral("Y")},
        {1064, QStringLiteral("N")},
        {1065, QStringLiteral("35")},
        {1066, QString::number(30 << 16 | 20 << 8 | 10)},
        {1067, QStringLiteral("2000000")},
        {1088, QStringLiteral("DejaVu Sans Mono")},
        {1089, QStringLiteral("13")},
        {1090, QString::number(100 << 16 | 0 << 8 | 200)},
        {ini::TextEncodingKey, QStringLiteral("GBK")},
    };
    EXPECT_EQ(s, expected);

    ini::Content content;
    content.settings = s;
    Bench other;
    for (const ini::Entry& e : ini::Text(ini::write(content)).entries())
        EXPECT_TRUE(other.view->applySetting(e)) << e.key;
    EXPECT_EQ(other.saved(), expected);
    EXPECT_TRUE(other.view->hexDisplayBox->isChecked());
    EXPECT_FALSE(other.view->timeStampsBox->isChecked());
    EXPECT_EQ(other.view->displayLimit(), 2000000);
    EXPECT_TRUE(other.view->limit2mItem->isChecked());
    EXPECT_TRUE(other.view->encodingGbkItem->isChecked());
    EXPECT_EQ(other.view->receiveBox->textFont().pointSize(), 13);

    // Values the menu does not offer: a limit of its own with no item ticked, an unknown
    // encoding left as it was; keys of others are not taken.
    EXPECT_TRUE(other.view->applySetting(ini::Entry{1067, {QString(), QStringLiteral("300000")}}));
    EXPECT_EQ(other.view->displayLimit(), 300000);
    EXPECT_TRUE(other.view->limit500kItem->isChecked());
    EXPECT_TRUE(other.view->applySetting(ini::Entry{ini::TextEncodingKey, {QString(), QStringLiteral("Latin-1")}}));
    EXPECT_EQ(other.view->textEncoding(), int(ReceiveView::EncodingGBK));
    for (int key : {1058, 1060, 1068, 1081, 1086, 1100, ini::UpdateAddressKey})
        EXPECT_FALSE(other.view->applySetting(ini::Entry{key, {QString(), QStringLiteral("Y")}})) << key;

    // A run has unticked the box for its own use: the user's value is saved.
    b.stampsBeforeRun = true;
    EXPECT_EQ(b.saved()[1064], QStringLiteral("Y"));
    b.stampsBeforeRun.reset();
    EXPECT_EQ(b.saved()[1064], QStringLiteral("N"));
}

// The font and background items change the window and save at once; a cancelled colour
// choice changes and saves nothing.
TEST_F(ReceiveViewAlone, FontAndBackgroundItemsChangeTheWindowAndSave)
{
    QFont chosen(QStringLiteral("DejaVu Serif"));
    chosen.setPointSize(15);
    dialogs.fontAnswers = {{true, chosen}};
    b.view->fontItem->trigger();
    EXPECT_EQ(b.view->receiveBox->textFont().family(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(b.view->receiveBox->textFont().pointSize(), 15);
    EXPECT_EQ(b.saves, 1);

    dialogs.colorAnswers = {{false, QColor(Qt::red)}};
    b.view->backgroundItem->trigger();
    EXPECT_EQ(b.saves, 1);
    dialogs.colorAnswers = {{true, QColor(Qt::darkBlue)}};
    b.view->backgroundItem->trigger();
    EXPECT_EQ(b.view->receiveBox->backgroundColor(), QColor(Qt::darkBlue));
    EXPECT_EQ(b.saves, 2);
}

// The time-out note compares with the host's timed-send interval, in the host's language.
TEST_F(ReceiveViewAlone, TimeoutLongerThanTheIntervalIsNoted)
{
    const struct {
        const char* interval;
        const char* timeout;
        bool english;
        const char* note;   // start of the note; nullptr: none
    } cases[] = {{"10", "20", false, "\r\n提示:"}, {"10", "20", true, "\r\nNOTE:"}, {"", "5", false, "\r\n提示:"},
                 {"20", "20", false, nullptr}, {"1000", "20", true, nullptr}};
    for (const auto& c : cases) {
        dialogs.clear();
        b.interval = QString::fromLatin1(c.interval);
        b.english = c.english;
        b.view->timeoutEdit->setText(QString::fromLatin1(c.timeout));
        b.view->timeoutLeft();
        ASSERT_EQ(dialogs.count(QStringLiteral("message")), c.note ? 1 : 0) << c.interval << " " << c.timeout;
        if (c.note)
            EXPECT_TRUE(dialogs.lastMessage().startsWith(QString::fromUtf8(c.note)));
    }
}

// On the serial channel the view reads the announced bytes from the port itself; on a
// network channel an empty chunk reads nothing.
TEST(ReceiveViewSerial, ReadsAnnouncedBytesFromThePortOnTheSerialChannelOnly)
{
    RecordingDialogs dialogs;
    PtyPair pty;
    TComPort port;
    port.setPort(pty.devicePath());
    Bench b(&port);
    b.view->timeStampsBox->setChecked(false);
    QObject::connect(&port, &TComPort::RxChar, b.view.get(), [&](int count) { b.view->displayCOMdata(QByteArray(), count); });
    port.Open();
    ASSERT_TRUE(port.Connected());

    b.serial = false;
    QSignalSpy announced(&port, &TComPort::RxChar);
    pty.writePeer("net");
    ASSERT_TRUE(announced.wait(3000));
    QTest::qWait(50);
    EXPECT_TRUE(b.history.rxRawHistory.isEmpty());

    b.serial = true;
    QByteArray sent;
    for (int i = 0; i < 100; ++i)
        sent += "row " + QByteArray::number(i) + " 中文\n";
    pty.writePeer(sent);
    QElapsedTimer t;
    t.start();
    while (!b.history.rxRawHistory.endsWith(sent) && t.elapsed() < 10000)
        QTest::qWait(10);
    EXPECT_TRUE(b.history.rxRawHistory.endsWith(sent));
    EXPECT_TRUE(b.window().endsWith(QString::fromUtf8(displayFormBytes(sent))));
    port.Close();
}

namespace {

// Device-like bytes in the given encoding: words, line ends of every kind, zero bytes,
// Chinese characters and now and then bytes that are no text at all.
QByteArray mixedBytes(QRandomGenerator& rng, qsizetype size, bool gbk)
{
    const QByteArray zhong = gbk ? QByteArray("\xD6\xD0\xCE\xC4") : QByteArray("\xE4\xB8\xAD\xE6\x96\x87");
    QByteArray out;
    while (out.size() < size) {
        switch (rng.bounded(8)) {
        case 0: out += "value=" + QByteArray::number(rng.bounded(100000)); break;
        case 1: out += "\r\n"; break;
        case 2: out += '\n'; break;
        case 3: out += '\0'; break;
        case 4: out += zhong; break;
        case 5: out += char(0x80 + rng.bounded(0x80)); break;  // a stray high byte
        case 6: out += '\r'; break;
        default: out += " ok "; break;
        }
    }
    out.truncate(size);
    return out;
}

// The text a trim must leave: the kept bytes from their first whole character on, without
// the bytes held back for the next chunk, in text form.
QString keptTextOf(const QByteArray& all, qsizetype rawSize, const QByteArray& pending, bool gbk)
{
    QByteArray kept = all.right(rawSize);
    if (!pending.isEmpty() && kept.endsWith(pending))
        kept.chop(pending.size());
    qsizetype skip = 0;
    if (gbk) {
        const qsizetype cut = all.size() - rawSize;
        qsizetype i = 0;
        while (i < cut)
            i += static_cast<unsigned char>(all[i]) < 0x80 ? 1 : 2;
        skip = i - cut;
    } else {
        while (skip < kept.size() && skip < 3 && (static_cast<unsigned char>(kept[skip]) & 0xC0) == 0x80)
            ++skip;
    }
    RxTextDecoder decoder(gbk ? RxTextDecoder::GBK : RxTextDecoder::UTF8);
    return decoder.decode(displayFormBytes(kept.mid(skip)));
}

} // namespace

// Trims reuse the text already made for the kept bytes; whatever the chunks, the
// encoding, a read that alone overflows the window, or a text put into the history by
// someone else, each trim leaves exactly the text of the kept bytes, shown as it is.
TEST_F(ReceiveViewAlone, EveryTrimLeavesTheTextOfTheKeptBytes)
{
    const struct {
        const char* name;
        bool gbk;
        int smallest, largest;  // chunk sizes
    } cases[] = {
        {"UTF-8, small chunks", false, 1, 3000},
        {"GBK, small chunks", true, 1, 3000},
        {"UTF-8, reads of a fast device", false, 30000, 300000},
        {"GBK, reads of a fast device", true, 30000, 300000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        b.view->setTextEncoding(c.gbk ? ReceiveView::EncodingGBK : ReceiveView::EncodingUTF8);
        b.view->timeStampsBox->setChecked(false);
        b.view->limit200kItem->trigger();
        b.view->clearWindow();
        QRandomGenerator rng(uint(c.smallest + c.largest + c.gbk));
        QByteArray all;
        int trims = 0;
        while (trims < 6) {
            const QByteArray chunk = mixedBytes(rng, c.smallest + rng.bounded(c.largest - c.smallest + 1), c.gbk);
            if (trims == 2 && b.history.receivedByteCount > 150000)
                b.history.rxTextHistory = QStringLiteral("a preview put here by the file send");
            const qint64 before = b.history.receivedByteCount;
            b.rx(chunk);
            all += chunk;
            if (before + chunk.size() <= 200000)
                continue;
            ++trims;
            ASSERT_EQ(b.history.rxRawHistory, all.right(b.history.rxRawHistory.size()));
            const QString expected =
                keptTextOf(all, b.history.rxRawHistory.size(), b.view->decoder().pendingBytes(), c.gbk);
            ASSERT_EQ(b.history.rxTextHistory, expected) << "trim " << trims;
            ASSERT_EQ(b.window(), expected) << "trim " << trims;
            ASSERT_EQ(b.history.rxHexHistory, bytesToHexText(b.history.rxRawHistory));
        }
    }
}

// In text display the HEX history is made when it is read; a text put into it (the file
// preview) replaces what was collected, and later bytes follow it.
TEST_F(ReceiveViewAlone, HexHistoryIsMadeWhenReadAndFollowsAReplacement)
{
    b.view->timeStampsBox->setChecked(false);
    b.rx("AB");
    EXPECT_EQ(b.history.rxHexHistory.size(), 6);
    EXPECT_EQ(b.history.rxHexHistory, QStringLiteral("41 42 "));
    b.rx("C");
    b.history.rxHexHistory = QStringLiteral("01 ");
    b.rx("D");
    EXPECT_EQ(b.history.rxHexHistory, QStringLiteral("01 44 "));
    b.view->hexDisplayBox->setChecked(true);
    b.rx("E");
    EXPECT_EQ(b.history.rxHexHistory, QStringLiteral("01 44 45 "));
    EXPECT_TRUE(b.window().endsWith(QStringLiteral("45 ")));
}

// A device that floods the line: the view reads what the driver holds in large reads,
// every byte reaches the host once and in order, the window ends on the newest bytes,
// and the scroll bar shows the end once the flood is over.
TEST(ReceiveViewSerial, AFloodIsReadInLargeReadsAndArrivesWhole)
{
    RecordingDialogs dialogs;
    PtyPair pty;
    TComPort port;
    port.setPort(pty.devicePath());
    Bench b(&port);
    b.serial = true;
    b.view->timeStampsBox->setChecked(false);
    b.view->limit200kItem->trigger();
    b.panel.resize(600, 400);
    b.view->receiveBox->resize(580, 380);
    b.panel.show();
    QObject::connect(&port, &TComPort::RxChar, b.view.get(), [&](int count) { b.view->displayCOMdata(QByteArray(), count); });
    port.Open();
    ASSERT_TRUE(port.Connected());

    QRandomGenerator rng(5);
    const QByteArray sent = mixedBytes(rng, 3 * 1024 * 1024, false);
    pty.writePeer(sent, 60000);
    qsizetype got = 0;
    ASSERT_TRUE(waitUntil([&] {
        got = 0;
        for (const QByteArray& chunk : b.arrived)
            got += chunk.size();
        return got >= sent.size();
    }, 30000)) << got << " of " << sent.size();
    EXPECT_EQ(b.arrived.join(), sent);
    qsizetype largest = 0;
    for (const QByteArray& chunk : b.arrived)
        largest = std::max(largest, chunk.size());
    EXPECT_GT(largest, 4096) << "the port was read one line-discipline buffer at a time";
    EXPECT_EQ(b.history.rxRawHistory, sent.right(b.history.rxRawHistory.size()));
    EXPECT_LE(b.history.rxRawHistory.size(), 200000 + 1024 * 1024);
    EXPECT_TRUE(b.window().endsWith(b.history.rxTextHistory.right(1000)));
    QScrollBar* bar = b.view->receiveBox->verticalScrollBar();
    EXPECT_TRUE(waitUntil([&] { return bar->updatesEnabled() && bar->maximum() > 0 && bar->value() == bar->maximum(); }));
    port.Close();
}

// A trim keeps the HEX history in the memory it has: the kept text moves to its start.
// (Stepping past the dropped text instead makes the next growth take a new block and
// fault in all of it again, a long wait for a history of megabytes.)
TEST_F(ReceiveViewAlone, ATrimKeepsTheHexHistoryInItsMemory)
{
    b.view->timeStampsBox->setChecked(false);
    b.view->hexDisplayBox->setChecked(true);
    b.view->limit200kItem->trigger();
    QByteArray chunk(1000, '\0');
    for (int i = 0; i < chunk.size(); ++i)
        chunk[i] = char(i * 7);
    auto fillPastTheLimit = [&] {
        const int before = b.history.receivedByteCount;
        for (int n = before; n <= 200000; n += chunk.size())
            b.rx(chunk);
    };
    fillPastTheLimit();
    ASSERT_EQ(b.history.rxRawHistory.size(), 100000);
    const QChar* memory = b.history.rxHexHistory.text().constData();
    const qsizetype capacity = b.history.rxHexHistory.text().capacity();
    fillPastTheLimit();
    ASSERT_EQ(b.history.rxRawHistory.size(), 100000);
    EXPECT_EQ(b.history.rxHexHistory.text().constData(), memory);
    EXPECT_EQ(b.history.rxHexHistory.text().capacity(), capacity);
    EXPECT_EQ(b.history.rxHexHistory, bytesToHexText(b.history.rxRawHistory));
    EXPECT_EQ(b.window(), b.history.rxHexHistory.text());
}
