// Switching the interface language, the captions it sets and the help commands.
#include <QAbstractButton>
#include <QFile>

#include "FormFixture.h"
#include "PtyPair.h"
#include "display/RxMemo.h"
#include "i18n/captions.h"
#include "waveform/TForm2.h"
#include "network/NetworkChannels.h"
#include "multistring/MultiStringPage.h"

namespace {

// Decodes a UTF-8 literal; the Chinese captions are written this way.
QString u8(const char* s)
{
    return QString::fromUtf8(s);
}

// The text a control of the caption table shows; nullopt when no such control exists.
std::optional<QString> captionOf(TForm1* f, const QString& name)
{
    // TabSheet1 is a page whose caption is its tab text in right.pages, not the text of a widget.
    if (name == QLatin1String("TabSheet1"))
        return f->right.pages->tabText(f->right.pages->indexOf(f->right.multiPage));
    // Searches each direct child's subtree in turn, skipping Form2 so a same-named control in that
    // window never matches. The first action of that name wins, else the first button or label.
    for (QObject* child : f->children()) {
        if (child == f->Form2)
            continue;
        if (auto* a = child->findChild<QAction*>(name))
            return a->text();
        QWidget* w = child->findChild<QWidget*>(name);
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            return b->text();
        if (auto* l = qobject_cast<QLabel*>(w))
            return l->text();
    }
    return std::nullopt;
}

} // namespace

// Lets gtest print a QString in failure messages as quoted text.
void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

class InterfaceLanguage : public FormFixture {};

TEST_F(InterfaceLanguage, EveryCaptionOfTheTableSwitchesBothWays)
{
    createForm();
    // Controls of the programmer page come with that page.
    const QStringList programmerPage = {"isp255_stm32", "BitBtn7", "writelow", "writemiddle"};
    for (bool english : {true, false}) {
        // Switches through the English box, as a user would, and checks that the language service
        // followed.
        form->buttons.englishBox->setChecked(english);
        EXPECT_EQ(form->language->english(), english);
        for (const Caption& c : captionTable()) {
            const QString name = QLatin1String(c.name);
            const std::optional<QString> shown = captionOf(form.get(), name);
            if (!shown && programmerPage.contains(name))
                continue;
            // The ASSERT stops the test at the first caption that has no control.
            ASSERT_TRUE(shown.has_value()) << c.name;
            EXPECT_EQ(*shown, u8(english ? c.english : c.chinese)) << c.name;
        }
    }
}

TEST_F(InterfaceLanguage, OpenCloseButtonFollowsThePortState)
{
    createForm();
    form->buttons.englishBox->setChecked(true);
    EXPECT_EQ(form->port->openButton->text(), QStringLiteral("OpenCom"));
    form->buttons.englishBox->setChecked(false);
    EXPECT_EQ(form->port->openButton->text(), u8("打开串口"));

    // A pseudo-terminal gives a real port to open, so the button must show its close text in both
    // languages.
    PtyPair pty;
    form->ComPort->setPort(pty.devicePath());
    form->ComPort->Open();
    ASSERT_TRUE(form->ComPort->Connected());
    form->buttons.englishBox->setChecked(true);
    EXPECT_EQ(form->port->openButton->text(), QStringLiteral("CloseCom"));
    form->buttons.englishBox->setChecked(false);
    EXPECT_EQ(form->port->openButton->text(), u8("关闭串口"));
    form->ComPort->Close();
}

TEST_F(InterfaceLanguage, ConnectButtonByChannel)
{
    createForm();
    // Serial mode leaves the Connect button's text alone, so the 'unchanged' set just before must
    // survive.
    struct Case {
        int mode;
        const char* english;
        const char* chinese;
    } cases[] = {
        {ChannelSerial, "unchanged", "unchanged"},
        {ChannelTcpClient, "Connect", "连接"},
        {ChannelTcpServer, "listen", "侦听"},
        {ChannelUdp, "Connect", "连接"},
    };
    for (const Case& c : cases) {
        form->ChannelMode = c.mode;
        form->network->Connect->setText(QStringLiteral("unchanged"));
        form->buttons.englishBox->setChecked(true);
        EXPECT_EQ(form->network->Connect->text(), u8(c.english)) << c.mode;
        form->buttons.englishBox->setChecked(false);
        EXPECT_EQ(form->network->Connect->text(), u8(c.chinese)) << c.mode;
    }
}

TEST_F(InterfaceLanguage, WindowCaptionPanelButtonAndUntranslatedItems)
{
    createForm();
    EXPECT_EQ(form->windowTitle(), u8("TARVIC V5.13.1 串口/网络数据调试器"));
    // Shows the panel so the button has its Chinese 'hide' text before switching.
    form->Button5Click();   // panel shown: the button reads "隐藏"
    ASSERT_EQ(form->buttons.expandButton->text(), u8("隐藏"));
    form->buttons.englishBox->setChecked(true);
    EXPECT_TRUE(form->windowTitle().startsWith(QStringLiteral("TARVIC V5.13.1 Serial/Net data debugger,")));
    // In English the button reads EXT, and switching back gives 扩展 rather than the 隐藏 it showed
    // before.
    EXPECT_EQ(form->buttons.expandButton->text(), QStringLiteral("EXT"));
    // These two help items stay Chinese in English mode.
    EXPECT_EQ(form->menus.multiHelpItem->text(), u8("└自定义多条数据串帮助"));
    EXPECT_EQ(form->menus.checksumHelpItem->text(), u8("└数据串加帧首尾校验帮助"));
    EXPECT_EQ(form->buttons.englishBox->text(), QStringLiteral("English"));
    form->buttons.englishBox->setChecked(false);
    EXPECT_EQ(form->buttons.expandButton->text(), u8("扩展"));
}

TEST_F(InterfaceLanguage, MessagesAfterTheSwitchUseTheNewLanguageAndShownLinesStay)
{
    createForm();
    form->receive->receiveBox->setPlainText(QString());
    // A line printed in Chinese before the switch.
    form->winprint(u8("\r\n正在打开串口...\r\n"));
    const QString shown = form->receive->receiveBox->toPlainText();
    form->buttons.englishBox->setChecked(true);
    // Switching language does not rewrite lines already shown.
    EXPECT_EQ(form->receive->receiveBox->toPlainText(), shown);
    // An empty answer cancels the import dialog, which then reports a read error in the current
    // language.
    dialogs.openAnswers << QString();
    form->settings->import();
    EXPECT_EQ(dialogs.lastMessage(), QStringLiteral("File read error!"));
    form->buttons.englishBox->setChecked(false);
    dialogs.openAnswers << QString();
    form->settings->import();
    EXPECT_EQ(dialogs.lastMessage(), u8("文件读取失败!"));
}

TEST_F(InterfaceLanguage, HelpCommandsShowTheirChineseTextsInBothLanguages)
{
    createForm();
    struct Case {
        // item points into WindowMenus, inWindow picks where the text should appear, and phrase
        // must occur in it.
        QAction* WindowMenus::*item;
        bool inWindow;      // replaces the receive window, else a message box
        const char* phrase; // part of the text
    } cases[] = {
        {&WindowMenus::allHelpItem, true, "使用帮助"},
        {&WindowMenus::multiHelpItem, false, "多条字符串发送帮助"},
        {&WindowMenus::questionsItem, true, "问答集"},
        {&WindowMenus::historyItem, true, "更新历史"},
        {&WindowMenus::supportItem, true, "回报作者"},
        {&WindowMenus::aboutItem, false, "TARVIC V5.13.1"},
        {&WindowMenus::portHelpItem, false, "串口设置帮助"},
        {&WindowMenus::displayHelpItem, false, "显示设置帮助"},
    };
    // The texts are Chinese in both languages, so the same phrase is searched for in each.
    for (bool english : {false, true}) {
        form->buttons.englishBox->setChecked(english);
        for (const Case& c : cases) {
            QAction* item = form->menus.*c.item;
            SCOPED_TRACE(item->objectName().toStdString());
            // The old content reveals whether the command replaced the receive window or left it
            // alone.
            form->receive->receiveBox->setPlainText(QStringLiteral("old content"));
            dialogs.clear();
            item->trigger();
            if (c.inWindow) {
                EXPECT_EQ(dialogs.count(QStringLiteral("message")), 0);
                EXPECT_FALSE(form->receive->receiveBox->toPlainText().contains(QStringLiteral("old content")));
                EXPECT_TRUE(form->receive->receiveBox->toPlainText().contains(u8(c.phrase)));
            } else {
                ASSERT_EQ(dialogs.count(QStringLiteral("message")), 1);
                EXPECT_TRUE(dialogs.lastMessage().contains(u8(c.phrase)));
                EXPECT_EQ(form->receive->receiveBox->toPlainText(), QStringLiteral("old content"));
            }
        }
    }
    // The page button shows the same text as the menu item.
    dialogs.clear();
    // The page's own help button must give the same text as its menu item.
    form->multi->helpButton->click();
    EXPECT_TRUE(dialogs.lastMessage().contains(u8("多条字符串发送帮助")));
}

TEST_F(InterfaceLanguage, TheServiceSignalsRealChangesAndTheCaptionsFollowIt)
{
    createForm();
    QList<bool> heard;
    // Records each changed signal together with its value.
    QObject::connect(form->language, &Language::changed, form.get(), [&](bool english) { heard << english; });
    form->buttons.englishBox->setChecked(true);
    // Repeating the same value emits nothing, so three calls give only one signal.
    form->buttons.englishBox->setChecked(true);
    form->language->setEnglish(true);
    EXPECT_EQ(heard, QList<bool>{true});
    // Set without the box (a message in the other language): the captions follow, the
    // box keeps the user's choice, which is what the settings file keeps.
    form->language->setEnglish(false);
    EXPECT_EQ(heard, (QList<bool>{true, false}));
    EXPECT_EQ(form->sendPanel->sendButton->text(), u8("发  送"));
    EXPECT_TRUE(form->buttons.englishBox->isChecked());
    form->language->setEnglish(true);
    // Switching back to English restores the captions, and the window title follows as well.
    EXPECT_EQ(form->sendPanel->sendButton->text(), QStringLiteral("SEND"));
    EXPECT_TRUE(form->windowTitle().contains(QStringLiteral("Serial/Net data debugger")));
}
