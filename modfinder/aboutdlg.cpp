/*
 * Builds the fixed-size about dialog: the program icon, three lines of text and a default OK
 * button that accepts the dialog. Every position is given in dialog units of the dialog's own
 * font, so the layout scales with that font.
 */
#include "aboutdlg.h"

#include "appicon.h"
#include "dialogunits.h"

#include <QLabel>
#include <QPushButton>

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("CAboutDlg"));
  setWindowTitle(QStringLiteral("About modfinder"));
  const DialogUnits units(font());
  // The 235 by 55 unit frame is converted with the same font metrics as every child rectangle
  // below.
  setFixedSize(units.x(235), units.y(55));

  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("IDR_MAINFRAME"));
  icon->setPixmap(ModfinderIcon().pixmap(32, 32));
  icon->setGeometry(units.rect(11, 14, 21, 20));

  const char* const lines[] = {
      "modfinder Version 1.1",
      "Finds network modules on the LAN.",
      "Double-click one to open its page.",
  };
  // Rows start 8 units down and step 13, so the three 10-unit labels sit at 8, 21 and 34 and end
  // at 44, inside the 55-unit height.
  int top = 8;
  for (const char* line : lines) {
    auto* label = new QLabel(QString::fromUtf8(line), this);
    label->setGeometry(units.rect(40, top, 138, 10));
    top += 13;
  }

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("IDOK"));
  ok->setGeometry(units.rect(183, 7, 45, 14));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
