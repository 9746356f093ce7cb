/*
 * Provides the process-wide Dialogs and UrlOpener. instance() returns the object installed with
 * setInstance, or otherwise a Qt-based default held in a function-local static. QtDialogs maps the
 * interface's button sets and icons onto QMessageBox and reports Ok, Yes, No or Cancel.
 * DesktopUrlOpener hands only http and https URLs to the desktop. setInstance stores a plain
 * pointer without taking ownership, so the installed object must outlive its use, and null
 * restores the default.
 */
#include "services/Dialogs.h"

#include <QColorDialog>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace {

class QtDialogs : public Dialogs {
public:
    int messageBox(QWidget* parent, const QString& text, const QString& caption, Buttons buttons,
                   Icon icon) override
    {
        QMessageBox box(parent);
        // An empty caption falls back to the title "tarvic".
        box.setWindowTitle(caption.isEmpty() ? QStringLiteral("tarvic") : caption);
        box.setText(text);
        switch (icon) {
        case Information: box.setIcon(QMessageBox::Information); break;
        case Warning: box.setIcon(QMessageBox::Warning); break;
        case Critical: box.setIcon(QMessageBox::Critical); break;
        case Question: box.setIcon(QMessageBox::Question); break;
        default: break;
        }
        switch (buttons) {
        case OkOnly: box.setStandardButtons(QMessageBox::Ok); break;
        case OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
        case YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
        case YesNoCancel:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            break;
        }
        switch (box.exec()) {
        case QMessageBox::Ok: return Ok;
        case QMessageBox::Yes: return Yes;
        case QMessageBox::No: return No;
        // Every other result, including Cancel and closing the box, is reported as Cancel.
        default: return Cancel;
        }
    }

    bool inputQuery(QWidget* parent, const QString& caption, const QString& prompt,
                    QString& value) override
    {
        bool ok = false;
        const QString text = QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, value, &ok);
        // value is left unchanged when the dialog is cancelled.
        if (ok)
            value = text;
        return ok;
    }

    QString openFileName(QWidget* parent, const QString& caption, const QString& dir,
                         const QString& filter) override
    {
        return QFileDialog::getOpenFileName(parent, caption, dir, filter);
    }

    bool chooseFont(QWidget* parent, QFont& font, QColor& color) override
    {
        bool ok = false;
        const QFont chosen = QFontDialog::getFont(&ok, font, parent);
        if (ok)
            font = chosen;
        return ok;
    }

    bool chooseColor(QWidget* parent, QColor& color) override
    {
        const QColor chosen = QColorDialog::getColor(color, parent);
        // An invalid color means the dialog was cancelled; color is left as it was.
        if (!chosen.isValid())
            return false;
        color = chosen;
        return true;
    }
};

class DesktopUrlOpener : public UrlOpener {
public:
    bool open(const QString& url) override
    {
        const QUrl u(url);
        // Any other scheme, such as file, is refused without opening anything.
        if (u.scheme() != QLatin1String("http") && u.scheme() != QLatin1String("https"))
            return false;
        return QDesktopServices::openUrl(u);
    }
};

Dialogs* g_dialogs = nullptr;
UrlOpener* g_opener = nullptr;

} // namespace

Dialogs& Dialogs::instance()
{
    static QtDialogs real;
    // The pointer is checked on each call, so setInstance affects the next call at once.
    return g_dialogs ? *g_dialogs : real;
}

void Dialogs::setInstance(Dialogs* d) { g_dialogs = d; }

UrlOpener& UrlOpener::instance()
{
    static DesktopUrlOpener real;
    return g_opener ? *g_opener : real;
}

void UrlOpener::setInstance(UrlOpener* opener) { g_opener = opener; }
