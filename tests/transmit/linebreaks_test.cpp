// The send box gives back its line breaks byte for byte: typed ones as CR LF, loaded
// ones (CR LF of the Windows program, a lone LF or CR) as they were, in what is sent
// and in what is saved.
#include <QFile>
#include <QTest>

#include "FormFixture.h"
#include "SavedSetting.h"
#include "config/inifile.h"


class LineBreaks : public PtyFormFixture {
protected:
    QString iniPath() const { return folder.filePath(QStringLiteral("tarvic51.ini")); }
    void startWith(const QByteArray& textMode, const QByteArray& hexMode)
    {
        form.reset();
        QFile f(iniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(";saved\r\nN1053=," + textMode + "\r\nN1054=," + hexMode + "\r\nN1064=,N\r\n");
        f.close();
        createForm();
        form->port->portList->setEditText(pty->devicePath());
        form->port->openButton->click();
        ASSERT_TRUE(form->ComPort->Connected());
    }
};

TEST_F(LineBreaks, LoadedAndTypedBreaksAreSentAndSavedAsTheyWere)
{
    // 0x03 is CR and 0x04 is LF in the file.
    const QByteArray textMode = "crlf\x03\x04lf\x04" "cr\x03" "end\x03\x04";
    const QByteArray hexMode = "11\x03\x04" "22\x04" "33";
    startWith(textMode, hexMode);

    form->sendPanel->sendButton->click();
    EXPECT_EQ(pty->readPeer(22, 3000), QByteArray("crlf\r\nlf\ncr\rend\r\n"));
    form->sendPanel->hexSendBox->setChecked(true);
    form->sendPanel->sendButton->click();
    EXPECT_EQ(pty->readPeer(3, 3000), QByteArray("\x11\x22\x33"));
    form->sendPanel->hexSendBox->setChecked(false);

    form->settings->save();
    EXPECT_EQ(savedSetting(iniPath(), "1053"), textMode);
    EXPECT_EQ(savedSetting(iniPath(), "1054"), hexMode);

    // Typed: Enter is CR LF, also at the end of a loaded line.
    form->sendPanel->sendBox->setFocus();
    form->sendPanel->sendBox->moveCursor(QTextCursor::End);
    QTest::keyClicks(form->sendPanel->sendBox, "typed");
    QTest::keyClick(form->sendPanel->sendBox, Qt::Key_Return);
    QTest::keyClicks(form->sendPanel->sendBox, "x");
    form->sendPanel->sendButton->click();
    const QByteArray sent = "crlf\r\nlf\ncr\rend\r\ntyped\r\nx";
    EXPECT_EQ(pty->readPeer(int(sent.size()), 3000), sent);
    form->settings->save();
    EXPECT_EQ(savedSetting(iniPath(), "1053"), QByteArray("crlf\x03\x04lf\x04" "cr\x03" "end\x03\x04typed\x03\x04x"));

    // And the next start gives it back unchanged.
    startWith(savedSetting(iniPath(), "1053"), hexMode);
    form->settings->save();
    EXPECT_EQ(savedSetting(iniPath(), "1053"), QByteArray("crlf\x03\x04lf\x04" "cr\x03" "end\x03\x04typed\x03\x04x"));
}
