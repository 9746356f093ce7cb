/*
 * Keeps the main window's bounds, the right-hand panel's width and the language box in step with
 * the settings map. The panel's event filter records each nonzero width, so rightPanelWidth still
 * has a width while the panel is hidden and squeezed to zero. applyPanelWidth reads the width from
 * the whole file text before the entries are applied one by one, so applySetting only accepts key
 * 1086; the four bound keys go through applyBounds, which checks them against the primary screen.
 */
#include "app/WindowSettings.h"

#include <QCheckBox>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

WindowSettings::WindowSettings(QWidget* window, QWidget* rightPanel, QCheckBox* englishBox)
    : QObject(window), window_(window), rightPanel_(rightPanel), englishBox_(englishBox)
{
    // A hidden panel in a splitter may be squeezed to nothing, which is no width to keep.
    rightPanel_->installEventFilter(this);
}

bool WindowSettings::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == rightPanel_ && event->type() == QEvent::Resize && rightPanel_->width() > 0)
        rightPanelWidth_ = rightPanel_->width();
    // Returning false lets the panel handle its resize as usual; the filter only records the
    // width.
    return false;
}

int WindowSettings::rightPanelWidth() const
{
    // While shown, the live width wins; hidden, it reads 0 and the last recorded width is
    // returned.
    return rightPanel_->width() > 0 ? rightPanel_->width() : rightPanelWidth_;
}

void WindowSettings::applyPanelWidth(const ini::Text& text)
{
    if (const auto panel = text.valueAfter(u"N1086=,")) {
        rightPanel_->resize(ini::toInt(*panel, 515), rightPanel_->height());
        // A hidden panel hears of its new size only when shown.
        if (rightPanel_->width() > 0)
            rightPanelWidth_ = rightPanel_->width();
    }
}

void WindowSettings::saveSettings(std::map<int, QString>& s) const
{
    const QRect g = window_->geometry();
    s[1082] = QString::number(g.width());
    s[1083] = QString::number(g.height());
    s[1084] = QString::number(g.x());
    s[1085] = QString::number(g.y());
    s[1086] = QString::number(rightPanelWidth());
    s[1100] = englishBox_->isChecked() ? QStringLiteral("English") : QStringLiteral("汉语");
}

bool WindowSettings::applySetting(const ini::Entry& e)
{
    switch (e.key) {
    case 1082:
    case 1083:
    case 1084:
    case 1085:
        applyBounds(e.key, e.field[1]);
        return true;
    case 1086:
        return true;   // applied first, with the widths (applyPanelWidth)
    case 1100:
        englishBox_->setChecked(e.field[1] == QLatin1String("English"));
        return true;
    default:
        return false;
    }
}

void WindowSettings::applyBounds(int key, const QString& value)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen each side is 2^20 pixels, so no stored bound counts as off-screen
    // and none is replaced.
    const QSize area = screen ? screen->geometry().size() : QSize(1 << 20, 1 << 20);
    QRect g = window_->geometry();
    switch (key) {
    case 1082: {
        int w = qMax(400, ini::toInt(value, 700));
        // A width is first raised to at least 400 and then falls back to 600 if wider than the
        // screen: 3000 on a 1920-wide screen becomes 600, and 100 becomes 400.
        if (area.width() < w)
            w = 600;
        g.setWidth(w);
        break;
    }
    case 1083: {
        int h = qMax(300, ini::toInt(value, 600));
        if (area.height() < h)
            h = 400;
        g.setHeight(h);
        break;
    }
    case 1084: {
        int x = ini::toInt(value, 250);
        // Only a left edge beyond the screen's width is reset to 50; x = 1900 on a 1920-wide
        // screen is kept.
        if (area.width() < x)
            x = 50;
        g.moveLeft(x);
        break;
    }
    case 1085: {
        int y = ini::toInt(value, 180);
        if (area.height() < y)
            y = 50;
        g.moveTop(y);
        break;
    }
    }
    // Each key rewrites the whole geometry starting from the current one, so the four keys may
    // arrive in any order.
    window_->setGeometry(g);
}
