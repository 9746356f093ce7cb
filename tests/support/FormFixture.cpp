/*
 * Sets each window test up in a private temporary folder: SetUp points the config and data folders
 * at it and installs a fixed port list source, and TearDown destroys any window before clearing
 * all three. waitFor runs events until a condition holds, and pump runs them for a fixed time.
 */
#include "FormFixture.h"

#include <QThread>

#include "serial/portlistsource.h"
#include "services/appfolders.h"

void FormFixture::SetUp()
{
    ASSERT_TRUE(folder.isValid());
    setAppConfigFolder(folder.path());
    setAppDataFolder(folder.path());
    // Window tests never see the machine's own serial devices, so nothing can open one.
    PortListSource::setFactory([] { return std::make_unique<FixedPortListSource>(); });
}

void FormFixture::createForm()
{
    form = std::make_unique<TForm1>();
    form->getNEWSTimer->stop();   // tests run the first tick themselves when they need it
}

void FormFixture::TearDown()
{
    // TearDown runs even when no test called createForm, so the window may be absent.
    if (form) {
        form->stopRequested = true;
        form.reset();
    }
    setAppConfigFolder(QString());
    setAppDataFolder(QString());
    PortListSource::setFactory({});
}

bool FormFixture::waitFor(const std::function<bool()>& pred, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    // Returns true at once, processing no events, if pred already holds. On timeout, pred is asked
    // once more.
    while (!pred()) {
        if (t.elapsed() > timeoutMs)
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

void FormFixture::pump(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

void PtyFormFixture::SetUp()
{
    FormFixture::SetUp();
    createForm();
    pty = std::make_unique<PtyPair>();
    form->port->portList->setEditText(pty->devicePath());
}
