/*
 * Builds a five-panel status bar and keeps it current. The constructor creates StatusPanel labels
 * and filters events on each panel and on the bar. refresh pulls panel texts from the Host
 * callbacks in order and colours the bar from the received count. Each StatusPanel sizes itself
 * from its set width or its text, and the flexible panel at index 3 is the one that gives up room.
 */
#include "app/StatusLine.h"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QStatusBar>

#include "display/StatusColours.h"
#include "services/Dialogs.h"
#include "services/globals.h"

void StatusPanel::setPanelWidth(int width)
{
    width_ = width;
    // Only the flexible panel is capped at its set width, so fixed panels can still grow through
    // sizeHint to fit longer text.
    if (role_ == Role::Flexible)
        setMaximumWidth(width);
    updateGeometry();
}

QSize StatusPanel::sizeHint() const
{
    if (role_ == Role::Flexible)
        return {width_, QLabel::sizeHint().height()};
    QString shown = text();
    while (!shown.isEmpty() && shown.back().isSpace())
        shown.chop(1);
    const QMargins frame = contentsMargins();
    // Trailing spaces are dropped before measuring, and the frame margins, twice margin() and 4
    // extra pixels are added; a set width of 80 with text measuring 60 still gives 80.
    const int textWidth = fontMetrics().horizontalAdvance(shown) + frame.left() + frame.right() + 2 * margin() + 4;
    return {qMax(width_, textWidth), QLabel::sizeHint().height()};
}

// The bar gives the fixed panels what they need before the flexible one gets anything.
QSize StatusPanel::minimumSizeHint() const
{
    // A minimum of 0 lets the flexible panel shrink to nothing, while each fixed panel insists on
    // its full hint width.
    return {role_ == Role::Flexible ? 0 : sizeHint().width(), QLabel::minimumSizeHint().height()};
}

StatusLine::StatusLine(QMainWindow* window, Host host) : QObject(window), host_(std::move(host))
{
    bar = new QStatusBar(window);
    bar->setObjectName(QStringLiteral("StatusBar1"));
    bar->setSizeGripEnabled(false);
    bar->setFixedHeight(20);
    // Cut at the right in a narrow window, like the control rows.
    bar->setMinimumWidth(1);
    window->setStatusBar(bar);
    const int widths[5] = {100, 80, 80, 500, 50};
    for (int i = 0; i < 5; ++i) {
        panels[i] = new StatusPanel(bar, i == 3 ? StatusPanel::Role::Flexible : StatusPanel::Role::Fixed);
        panels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i + 1));
        panels[i]->setPanelWidth(widths[i]);
        panels[i]->installEventFilter(this);
        // Index 3 is the flexible panel with a set width of 500, and only the last panel gets
        // stretch 1, so it takes whatever width remains.
        bar->addWidget(panels[i], i == 4 ? 1 : 0);
    }
    panels[0]->setText(statusLinkText);
    panels[0]->setCursor(Qt::PointingHandCursor);
    bar->installEventFilter(this);
}

void StatusLine::refresh()
{
    panels[3]->setText(host_.channelState());
    // The count is read once, so the "R:" text and the bar colour come from the same value.
    const qint32 received = host_.receivedCount();
    panels[2]->setText(QStringLiteral("R:") + QString::number(received));
    panels[1]->setText(QStringLiteral("S:") + QString::number(host_.sentCount()));
    const QString lines = host_.lineStates();
    panels[4]->setText(lines);
    panels[4]->setToolTip(lines.trimmed());

    const QColor colour = receivedCountColour(received);
    // An invalid colour from receivedCountColour falls back to the palette's window colour.
    paintControl(bar, colour.isValid() ? colour : QApplication::palette().color(QPalette::Window),
                 {QPalette::Window});
}

void StatusLine::sizePanelsToBar()
{
    const int h = bar->height();
    // With the bar's fixed height of 20, the widths are 100, 80, 80 and 500, the same as the
    // constructor's.
    const int factors[4] = {5, 4, 4, 25};
    for (int i = 0; i < 4; ++i)
        panels[i]->setPanelWidth(factors[i] * h);
    panels[4]->setPanelWidth(50);
    QFont sf = bar->font();
    sf.setPointSize(9);
    bar->setFont(sf);
}

void StatusLine::showFileProgress(qint32 sent, quint64 position)
{
    panels[1]->setText(QStringLiteral("S:") + QString::number(sent));
    panels[0]->setText(QStringLiteral("File:") + QString::number(position));
}

void StatusLine::showLink()
{
    panels[0]->setText(statusLinkText);
}

void StatusLine::openLink()
{
    UrlOpener::instance().open(panels[0]->text());
}

bool StatusLine::eventFilter(QObject* watched, QEvent* event)
{
    // A mouse release on any watched object, whether a panel or the bar, opens the link and is
    // consumed; every other event passes through.
    if (event->type() == QEvent::MouseButtonRelease) {
        openLink();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
