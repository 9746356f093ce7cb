#pragma once
// The serial port's "Setup" dialog: port, baud rate, data bits, stop bits, parity
// and flow control. Widgets carry the field names as object names.

#include <QDialog>

#include "serial/TComPort.h"

class QComboBox;
class QPushButton;

class SetupDialog : public QDialog {
    Q_OBJECT
public:
    explicit SetupDialog(QWidget* parent = nullptr);

    void setValues(const TComPort::Setup& s);
    TComPort::Setup values() const;

    // Serial devices worth offering in the port field (it also takes typed paths).
    static QStringList candidatePorts();

    QComboBox* portBox() const { return m_port; }
    QComboBox* baudRateBox() const { return m_baudRate; }
    QComboBox* dataBitsBox() const { return m_dataBits; }
    QComboBox* stopBitsBox() const { return m_stopBits; }
    QComboBox* parityBox() const { return m_parity; }
    QComboBox* flowControlBox() const { return m_flowControl; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    QComboBox* m_port;
    QComboBox* m_baudRate;
    QComboBox* m_dataBits;
    QComboBox* m_stopBits;
    QComboBox* m_parity;
    QComboBox* m_flowControl;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};
