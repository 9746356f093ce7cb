// A port whose data arrives faster than the window shows it lowers the display limit to
// 200K for the time being: said once in the receive window, never saved over the
// user's own choice.
#include <QFile>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include <poll.h>
#include <unistd.h>

#include "FormFixture.h"
#include "PtyPair.h"
#include "SavedSetting.h"
#include "display/RxMemo.h"


class DisplayRelief : public PtyFormFixture {};

TEST_F(DisplayRelief, ABurstLowersTheLimitForNowAndTheFileKeepsTheChosenOne)
{
    const QString ini = folder.filePath(QStringLiteral("tarvic51.ini"));
    form->receive->limit5mItem->trigger();
    ASSERT_EQ(form->receive->displayLimit(), 5000000);
    form->port->openButton->click();
    ASSERT_TRUE(form->ComPort->Connected());

    // 8 MB as fast as the pty takes it, from a thread of its own, while the window is
    // slow (a busy machine, a big repaint): the port's queue stays full, the window
    // falls behind the line.
    QByteArray line = QByteArray("0123456789abcdefghijklmnopqrstuvwxyz ").repeated(3) + "\r\n";
    const QByteArray burst = line.repeated(int(8 * 1024 * 1024 / line.size()));
    std::atomic<bool> written{false};
    std::thread writer([&] {
        const int fd = pty->peerFd();
        qsizetype at = 0;
        while (at < burst.size()) {
            const ssize_t n = ::write(fd, burst.constData() + at, size_t(burst.size() - at));
            if (n > 0) {
                at += n;
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                break;
            } else {
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, 100);
            }
        }
        written = true;
    });
    QTimer slowWindow;
    QObject::connect(&slowWindow, &QTimer::timeout, [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
    slowWindow.start(0);
    ASSERT_TRUE(waitFor([&] { return written.load(); }, 120000));
    writer.join();
    slowWindow.stop();
    // Until the line is quiet.
    for (int i = 0; i < 200; ++i) {
        const qint32 before = form->rx.receivedByteCount;
        pump(300);
        if (form->rx.receivedByteCount == before)
            break;
    }

    ASSERT_EQ(form->receive->displayLimit(), 200000) << "the burst did not make the port fall behind: the test shows nothing";
    // The note waits for a quiet line, seen by the refresh tick (late on a busy machine).
    const QString note = QStringLiteral("显示缓冲上限已暂时降为200K");
    // A busy machine may pause the writer long enough for a quiet tick in the middle of
    // the flood: the note is then told there and may be trimmed away with the flood.
    waitFor([&] { return form->receive->reliefNotesTold() > 0; }, 5000);
    pump(300);   // a second note would come by now
    EXPECT_TRUE(form->receive->limit200kItem->isChecked());
    EXPECT_FALSE(form->receive->limit5mItem->isChecked());
    EXPECT_EQ(form->receive->reliefNotesTold(), 1) << "said once, however often the relief comes";
    const QString shown = form->receive->receiveBox->toPlainText();
    EXPECT_LE(shown.count(note), 1);
    if (shown.contains(note))
        EXPECT_TRUE(shown.contains(QStringLiteral("5000000")));
    // The window was trimmed to the lowered limit...
    EXPECT_LE(form->rx.rxRawHistory.size(), 200000);
    // ...and the file keeps the user's choice.
    form->settings->save();
    EXPECT_EQ(savedSetting(ini, "1067"), QByteArray("5000000"));

    // A choice of the user's own is saved again.
    form->receive->limit1mItem->trigger();
    form->settings->save();
    EXPECT_EQ(savedSetting(ini, "1067"), QByteArray("1000000"));
    EXPECT_EQ(form->receive->displayLimit(), 1000000);
}
