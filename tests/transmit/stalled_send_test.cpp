// Every send path of the window on a line whose receiver has stopped reading: the
// window keeps handling events, and "停止" ends the send at once, with nothing more
// written.
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QTimer>

#include <functional>

#include "FormFixture.h"
#include "display/RxMemo.h"
#include "multistring/MultiStringPage.h"

namespace {

// The longest wait of a 10 ms timer of the window. A window frozen by a held write
// waits for the write time-out (seconds per block, or hours); a second tells that
// apart even on a loaded machine.
struct GapMeter {
    QTimer timer;
    QElapsedTimer clock;
    qint64 longest = 0;
    GapMeter()
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] { longest = qMax(longest, clock.restart()); });
        clock.start();
        timer.start();
    }
};

QByteArray bigText(int size)
{
    QByteArray b(size, 'a');
    for (int i = 0; i < size; ++i)
        b[i] = char('a' + i % 26);
    return b;
}

} // namespace

class StalledSend : public PtyFormFixture {
protected:
    void SetUp() override
    {
        PtyFormFixture::SetUp();
        form->port->openButton->click();
        ASSERT_TRUE(form->ComPort->Connected());
        form->receive->timeStampsBox->setChecked(false);
        form->sendPanel->newLineBox->setChecked(false);
    }
    // Everything the peer gets until nothing more comes for 300 ms.
    QByteArray drainPeer()
    {
        QByteArray all;
        for (;;) {
            const QByteArray got = pty->readPeer(1 << 20, 300);
            if (got.isEmpty())
                return all;
            all += got;
        }
    }
};

TEST_F(StalledSend, StopEndsEverySendPathAtOnceAndTheWindowStaysResponsive)
{
    const QByteArray text = bigText(1 << 20);
    const QString file = folder.filePath(QStringLiteral("big.bin"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    struct Path {
        const char* name;
        std::function<void()> prepare, start;
    };
    const Path paths[] = {
        {"send button", [&] { form->sendPanel->sendBox->setPlainText(QString::fromLatin1(text)); },
         [&] { form->sendPanel->sendButton->click(); }},
        {"file send",
         [&] {
             form->fileSend->noPauseItem->trigger();
             form->fileSend->pathEdit->setText(file);
         },
         [&] { form->fileSend->sendButton->click(); }},
        {"multi-string row",
         [&] {
             form->multi->rowHex(3)->setChecked(false);
             form->multi->rowData(3)->setText(QString::fromLatin1(text));
         },
         [&] { form->multi->rowSend(3)->click(); }},
    };
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        path.prepare();
        drainPeer();
        form->sentByteCount = 0;
        GapMeter meter;
        QElapsedTimer clock;
        qint64 stoppedAt = -1;
        QTimer::singleShot(500, form.get(), [&] {
            stoppedAt = clock.elapsed();
            form->buttons.stopButton->click();
        });
        clock.start();
        path.start();
        const qint64 endedAt = clock.elapsed();
        ASSERT_GE(stoppedAt, 0) << "the send ended before the stop: the line did not stall";
        EXPECT_LT(endedAt - stoppedAt, 1000);
        EXPECT_LT(meter.longest, 1000) << "the window was blocked while the line was held";
        EXPECT_TRUE(form->ComPort->Connected());
        const QByteArray got = drainPeer();
        EXPECT_EQ(got, text.left(got.size()));
        EXPECT_LT(got.size(), text.size());
        EXPECT_LE(got.size(), form->sentByteCount);
        // Nothing comes after the stop.
        EXPECT_TRUE(pty->readPeer(1, 300).isEmpty());
    }
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join(" | ").toStdString();
}

TEST_F(StalledSend, TimedSendDoesNotPileUpBehindAHeldLineAndTypingWaitsItsTurn)
{
    const QByteArray text = bigText(1 << 20);
    form->sendPanel->sendBox->setPlainText(QString::fromLatin1(text));
    form->sendPanel->keyModeItem->setChecked(true);
    form->sendPanel->lineModeItem->setChecked(false);
    form->sendPanel->intervalEdit->setText(QStringLiteral("10"));
    GapMeter meter;
    bool heldAtKey = false;
    // While the first tick's write waits for the line: ticks keep coming and are
    // dropped, a typed key queues behind the held bytes, timed send is switched off.
    QTimer::singleShot(150, form.get(), [&] {
        heldAtKey = form->ComPort->writing();
        QTest::keyClicks(form->receive->receiveBox, "Z");
    });
    QTimer::singleShot(300, form.get(), [&] { form->sendPanel->timedSendBox->setChecked(false); });
    // Then the peer reads again.
    QByteArray got;
    QTimer reader;
    reader.setInterval(5);
    QObject::connect(&reader, &QTimer::timeout, [&] { got += pty->readPeer(1 << 20, 1); });
    QTimer::singleShot(600, form.get(), [&] { reader.start(); });
    form->sendPanel->timedSendBox->setChecked(true);
    EXPECT_TRUE(waitFor([&] { return got.size() >= text.size() + 1; }, 20000));
    reader.stop();
    got += drainPeer();
    EXPECT_TRUE(heldAtKey);
    EXPECT_LT(meter.longest, 1000);
    EXPECT_FALSE(form->sendPanel->timedSendBox->isChecked());
    // One copy of the send box and the key: no tick sent a second copy meanwhile.
    EXPECT_EQ(got.size(), text.size() + 1);
    EXPECT_EQ(got, text + "Z");
}
