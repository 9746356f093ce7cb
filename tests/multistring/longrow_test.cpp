// A row holds, sends and saves a string of any length (a line edit would cut it at
// 32767 characters, and the cut text would then be saved).
#include <QFile>
#include <QTest>
#include <QTimer>

#include "FormFixture.h"
#include "multistring/MultiStringPage.h"

class LongRow : public PtyFormFixture {};

TEST_F(LongRow, HoldsSendsAndSavesMoreThanAHundredThousandCharacters)
{
    QString text;
    for (int i = 0; text.size() < 150000; ++i)
        text += QStringLiteral("%1,").arg(i);
    form->multi->rowHex(4)->setChecked(false);
    form->multi->rowData(4)->setText(text);
    ASSERT_EQ(form->multi->rowData(4)->text().size(), text.size());
    // Typed at the end: the whole row is saved at once.
    form->multi->rowData(4)->setFocus();
    form->multi->rowData(4)->end(false);
    QTest::keyClicks(form->multi->rowData(4), "Z");
    text += QLatin1Char('Z');
    EXPECT_EQ(form->multi->rowData(4)->text(), text);

    form->sendPanel->newLineBox->setChecked(false);
    form->receive->timeStampsBox->setChecked(false);
    form->port->openButton->click();
    ASSERT_TRUE(form->ComPort->Connected());
    QByteArray got;
    QTimer reader;   // the peer reads while the row goes out
    reader.setInterval(5);
    QObject::connect(&reader, &QTimer::timeout, [&] { got += pty->readPeer(1 << 20, 1); });
    reader.start();
    form->multi->rowSend(4)->click();
    EXPECT_TRUE(waitFor([&] { return got.size() >= text.size(); }, 10000));
    reader.stop();
    EXPECT_EQ(got, text.toLatin1());

    // The next start finds it whole.
    form.reset();
    createForm();
    EXPECT_EQ(form->multi->rowData(4)->text(), text);
}
