#pragma once
// The main window with a port list fed from device records instead of the machine.
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <functional>

#include "FormFixture.h"
#include "serial/SetupDialog.h"
#include "serial/portlistsource.h"

class PortListFixture : public FormFixture {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        // Windows built by these tests never look at the machine's own ports.
        PortListSource::setFactory([] { return std::make_unique<FixedPortListSource>(); });
        createForm();
    }
    void TearDown() override
    {
        FormFixture::TearDown();
        PortListSource::setFactory({});
    }

    FixedPortListSource* source() { return static_cast<FixedPortListSource*>(form->port->portListSource.get()); }

    static SerialDeviceRecord usbAdapter(const QString& node, const QString& vendor, const QString& model)
    {
        return SerialDeviceRecord{node, QStringLiteral("usb-serial"), -1,
                                  {{QStringLiteral("ID_VENDOR_FROM_DATABASE"), vendor},
                                   {QStringLiteral("ID_MODEL_FROM_DATABASE"), model}}};
    }

    QStringList listItems() const
    {
        QStringList items;
        for (int i = 0; i < form->port->portList->count(); ++i)
            items << form->port->portList->itemText(i);
        return items;
    }

    // The menu's port items (after the fixed part).
    QList<QAction*> portItems() const
    {
        const QList<QAction*> all = form->port->portMenu->actions();
        return all.mid(all.indexOf(form->port->portMenuSeparator) + 1);
    }

    // Captions of the ticked items of the menu.
    QStringList tickedItems() const
    {
        QStringList ticked;
        for (QAction* a : form->port->portMenu->actions())
            if (a->isChecked())
                ticked << a->text();
        return ticked;
    }

    // The user picks an entry of the port list.
    void choosePort(const QString& text)
    {
        const int at = form->port->portList->findText(text);
        ASSERT_GE(at, 0) << text.toStdString();
        form->port->portList->setCurrentIndex(at);
        emit form->port->portList->activated(at);
    }

    // The user types a path into the port list and presses Enter.
    void typePort(const QString& path)
    {
        QLineEdit* edit = form->port->portList->lineEdit();
        edit->selectAll();
        QTest::keyClicks(edit, path);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    // The user picks a position of the baud list.
    void chooseBaud(int position)
    {
        form->port->baudList->setCurrentIndex(position);
        emit form->port->baudList->activated(position);
    }

    // Answers the setup dialog once it shows: fill() sets fields, then OK or Cancel.
    static void answerSetupDialog(std::function<void(SetupDialog*)> fill, bool ok)
    {
        auto* timer = new QTimer;
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, fill, ok] {
            auto* dialog = qobject_cast<SetupDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            timer->stop();
            timer->deleteLater();
            fill(dialog);
            (ok ? dialog->okButton() : dialog->cancelButton())->click();
        });
        timer->start();
    }
};
