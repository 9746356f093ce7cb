// A port whose data arrives faster than the window shows it lowers the display limit to
// 200K for the time being: said once in the receive window, never saved over the
// user's own choice.
#include <QFile>
#include <QTest>

#include "FormFixture.h"
#include "PtyPair.h"
#include "SavedSetting.h"
#include "display/RxMemo.h"


class DisplayRelief : public PtyFormFixture {};

TEST_F(DisplayRelief, ABurstLowersTheLimitForNowAndTheFileKeepsTheChosenOne)
{
    const QString ini = folder.filePath(QStringLiteral("tarvic51.ini"));
    form->N5M->trigger();
    ASSERT_EQ(form->displayLimit, 5000000);
    form->Button_Open->click();
    ASSERT_TRUE(form->ComPort->Connected());

    // 3 MB as fast as the pty takes it: the window falls behind the line.
    QByteArray line = QByteArray("0123456789abcdefghijklmnopqrstuvwxyz ").repeated(3) + "\r\n";
    QByteArray burst = line.repeated(int(3 * 1024 * 1024 / line.size()));
    pty->writePeer(burst, 120000);
    // Until the line is quiet.
    for (int i = 0; i < 200; ++i) {
        const qint32 before = form->rx.receivedByteCount;
        pump(300);
        if (form->rx.receivedByteCount == before)
            break;
    }

    ASSERT_EQ(form->displayLimit, 200000) << "the burst did not make the port fall behind: the test shows nothing";
    pump(300);   // the note waits for a quiet line
    EXPECT_TRUE(form->N200K->isChecked());
    EXPECT_FALSE(form->N5M->isChecked());
    const QString note = QStringLiteral("显示缓冲上限已暂时降为200K");
    EXPECT_EQ(form->Memo->toPlainText().count(note), 1) << "said once, however often the relief comes";
    EXPECT_TRUE(form->Memo->toPlainText().contains(QStringLiteral("5000000")));
    // The window was trimmed to the lowered limit...
    EXPECT_LE(form->rx.rxRawHistory.size(), 200000);
    // ...and the file keeps the user's choice.
    form->saveconfigClick();
    EXPECT_EQ(savedSetting(ini, "1067"), QByteArray("5000000"));

    // A choice of the user's own is saved again.
    form->N1M->trigger();
    form->saveconfigClick();
    EXPECT_EQ(savedSetting(ini, "1067"), QByteArray("1000000"));
    EXPECT_EQ(form->displayLimit, 1000000);
}
