/*
 * Builds a modal form with one combo box for each field of TComPort::Setup, plus OK and Cancel
 * buttons that accept or reject it. setValues() loads a Setup into the boxes and values() reads
 * one back, so the two must be called on the same dialog around exec(). For every field except the
 * port, the combo index is the stored value, so the boxes' item order must match TComPort's tables
 * and enums. The port box lists serial devices found in /dev and also accepts typed paths.
 */
#include "serial/SetupDialog.h"

#include <QCollator>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A position in each table is the value it stands for. Data bits are the index plus 5, so "7" sits
// at index 2. Stop bits, parity and flow are cast straight from the index to TComPort's enums, so
// reordering any table breaks setValues() and values().
const char* const kDataBitsTexts[] = {"5", "6", "7", "8"};
const char* const kStopBitsTexts[] = {"1", "1.5", "2"};
const char* const kParityTexts[] = {"None", "Odd", "Even", "Mark", "Space"};
const char* const kFlowTexts[] = {"HardWare", "SoftWare", "None", "Custom"}; // FlowPreset order

// Kernel names of serial devices that exist only when the hardware does.
const char* const kDeviceFilters[] = {"ttyUSB*", "ttyACM*", "ttyAMA*", "ttyTHS*", "rfcomm*"};

// The label gets the box as its buddy and an object name built from the field name, for example
// "Port label", so tests can find both widgets by name.
QComboBox* addField(QFormLayout* form, QWidget* parent, const QString& name)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    auto* label = new QLabel(name, parent);
    label->setObjectName(name + QStringLiteral(" label"));
    label->setBuddy(box);
    form->addRow(label, box);
    return box;
}

template <size_t N>
void addTexts(QComboBox* box, const char* const (&texts)[N])
{
    for (const char* t : texts)
        box->addItem(QString::fromLatin1(t));
}

} // namespace

SetupDialog::SetupDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("Setup"));
    setWindowTitle(QStringLiteral("Setup"));
    setModal(true);

    auto* form = new QFormLayout;
    m_port = addField(form, this, QStringLiteral("Port"));
    m_port->setEditable(true); // ptys and symlinks are typed in
    m_port->setMinimumContentsLength(18);
    m_baudRate = addField(form, this, QStringLiteral("Baud rate"));
    // The combo index equals the TComPort rate position. Index 0 reads "Custom".
    for (int i = 0; i < TComPort::BaudRateCount; ++i)
        m_baudRate->addItem(TComPort::baudRateText(i));
    m_dataBits = addField(form, this, QStringLiteral("Data bits"));
    addTexts(m_dataBits, kDataBitsTexts);
    m_stopBits = addField(form, this, QStringLiteral("Stop bits"));
    addTexts(m_stopBits, kStopBitsTexts);
    m_parity = addField(form, this, QStringLiteral("Parity"));
    addTexts(m_parity, kParityTexts);
    m_flowControl = addField(form, this, QStringLiteral("Flow control"));
    addTexts(m_flowControl, kFlowTexts);

    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("OK"));
    m_ok->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("Cancel"));
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
}

void SetupDialog::setValues(const TComPort::Setup& s)
{
    m_port->clear();
    QStringList ports = candidatePorts();
    // A configured port that is not currently present in /dev is still offered, at the top of the
    // list.
    if (!s.port.isEmpty() && !ports.contains(s.port))
        ports.prepend(s.port);
    m_port->addItems(ports);
    m_port->setCurrentText(s.port);
    m_baudRate->setCurrentIndex(qBound(0, s.baudRate, TComPort::BaudRateCount - 1));
    // Out-of-range bit counts are clamped before the shift. For example, 9 becomes 8 and selects
    // index 3.
    m_dataBits->setCurrentIndex(qBound(5, s.dataBits, 8) - 5);
    m_stopBits->setCurrentIndex(int(s.stopBits));
    m_parity->setCurrentIndex(int(s.parity));
    m_flowControl->setCurrentIndex(int(s.flow));
}

TComPort::Setup SetupDialog::values() const
{
    TComPort::Setup s;
    // Trimming keeps stray spaces typed around a path out of the device name.
    s.port = m_port->currentText().trimmed();
    // currentIndex() is -1 when nothing is selected. qMax maps that to the first entry, which
    // gives 5 data bits or the Custom rate.
    s.baudRate = qMax(0, m_baudRate->currentIndex());
    s.dataBits = 5 + qMax(0, m_dataBits->currentIndex());
    s.stopBits = TComPort::StopBits(qMax(0, m_stopBits->currentIndex()));
    s.parity = TComPort::Parity(qMax(0, m_parity->currentIndex()));
    s.flow = TComPort::FlowPreset(qMax(0, m_flowControl->currentIndex()));
    return s;
}

QStringList SetupDialog::candidatePorts()
{
    QDir dev(QStringLiteral("/dev"));
    QStringList filters;
    for (const char* f : kDeviceFilters)
        filters << QString::fromLatin1(f);
    // QDir::System is needed because device nodes are not regular files and would otherwise be
    // skipped.
    const QStringList names = dev.entryList(filters, QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    QStringList paths;
    for (const QString& n : names)
        paths << dev.filePath(n);
    // Numeric collation sorts ttyUSB2 before ttyUSB10.
    QCollator numeric;
    numeric.setNumericMode(true);
    std::sort(paths.begin(), paths.end(),
              [&numeric](const QString& a, const QString& b) { return numeric.compare(a, b) < 0; });
    return paths;
}
