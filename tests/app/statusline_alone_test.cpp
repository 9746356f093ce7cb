// The status line on its own: a real status bar in a window offscreen, fed by a small host.
#include <QMainWindow>
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>

#include "RecordingDialogs.h"
#include "app/StatusLine.h"
#include "services/globals.h"

namespace {

class StatusLineAlone : public ::testing::Test {
protected:
    RecordingUrlOpener urls;
    QMainWindow window;
    QString lines = QStringLiteral("CTS DSR  ");
    StatusLine* status = new StatusLine(&window, StatusLine::Host{
                                                     [] { return QStringLiteral("COM state"); },
                                                     [] { return qint32(12); },
                                                     [] { return qint32(34); },
                                                     [this] { return lines; },
                                                 });

    void SetUp() override
    {
        window.resize(792, 600);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        status->sizePanelsToBar();
    }
};

// Each panel and the bar itself take the click (the window used to catch it for them):
// a click anywhere on the bar opens what panel 1 shows.
TEST_F(StatusLineAlone, AClickAnywhereOnTheBarOpensTheAddressOfPanelOne)
{
    status->refresh();
    QList<QWidget*> targets{status->bar};
    for (StatusPanel* p : status->panels)
        targets << p;
    for (QWidget* target : targets) {
        SCOPED_TRACE(target->objectName().toStdString());
        urls.opened.clear();
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(2, target->height() / 2));
        ASSERT_EQ(urls.opened.size(), 1);
        EXPECT_EQ(urls.opened[0], statusLinkText);
    }
}

} // namespace
