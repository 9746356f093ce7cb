#pragma once

#include <QDialog>

// "About modfinder": the icon, the version and two lines on what the tool does.
class CAboutDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
};
