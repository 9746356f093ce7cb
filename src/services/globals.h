#pragma once
// Program-wide values, set before the main window exists and living until the end.
#include <QString>
#include <QStringList>

extern const QString appVersion;            // "5.13.1"
extern QString hexModeText;                 // send box text remembered for HEX mode
extern QString textModeText;                // send box text remembered for text mode
extern QStringList linkTargets;             // what the link labels H1..H5 open
extern QString statusLinkText;              // the web address of status bar panel 1

extern const QStringList DataBitsNames;     // "5" .. "8"
extern const QStringList StopBitsNames;     // "1", "1.5", "2"
extern const QStringList ParityNames;       // "None", "Odd", "Even", "Mark", "Space"
extern const QStringList FlowControlNames;  // "HardWare", "SoftWare", "None", "Custom"

// Channel chosen in the port list.
enum ChannelKind { ChannelSerial = 0, ChannelTcpClient = 1, ChannelTcpServer = 2, ChannelUdp = 3 };

// The port name of a port-list entry: for entries holding "COM" the "COM" and the
// number after it ("COM03 x" -> "COM3", "COMx" -> "COM0"); for entries starting with
// "/" the leading device path (up to the first blank); otherwise empty.
QString portNameOf(const QString& text);
