// The modfinder window: the "Discover" button and the list of modules that answered.
#pragma once

#include "discovery.h"

#include <QDialog>
#include <QUrl>

#include <functional>

class QPushButton;
class QTreeWidget;

// +1 sorts the next header click ascending, -1 descending; every click flips it.
extern int sortDirection;

class CModfinderDlg : public QDialog {
  Q_OBJECT
 public:
  enum Column { NUM, IP, MAC, INFO };

  explicit CModfinderDlg(QWidget* parent = nullptr);

  QTreeWidget* resultList() const { return list_; }
  QPushButton* discoverButton() const { return discover_; }

  // Opens a module's page; the desktop's browser unless replaced.
  std::function<void(const QUrl&)> openUrl;
  // Readiness-wait hooks of the discovery (the dialog adds its own keep-alive).
  modfinder::DiscoveryHooks discoveryHooks;

  // Puts a row on top of the list, numbered one above the rows already there.
  void InsertRow(const QString& ip, const QString& mac, const QString& info);

 public slots:
  void OnDiscover();
  void OnListDblClk();
  void OnListColumnClick(int column);
  void OnAbout();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void DiscoverModules();

  QTreeWidget* list_ = nullptr;
  QPushButton* discover_ = nullptr;
  bool discovering_ = false;
};
