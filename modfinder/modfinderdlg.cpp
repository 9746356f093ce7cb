#include "modfinderdlg.h"

#include "aboutdlg.h"
#include "appicon.h"
#include "dialogunits.h"
#include "neighbour.h"

#include <QApplication>
#include <QDesktopServices>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <arpa/inet.h>

#include <array>

int sortDirection = 1;

namespace {

// The NUM cell is the row's label: it opens for editing like one, but an edit is never
// taken over. The other cells do not edit.
class ResultList : public QTreeWidget {
 public:
  using QTreeWidget::QTreeWidget;

 protected:
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override {
    if (index.column() != CModfinderDlg::NUM) return false;
    return QTreeWidget::edit(index, trigger, event);
  }
};

class DiscardingDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}
};

class ListSink : public modfinder::AnswerSink {
 public:
  explicit ListSink(CModfinderDlg& dialog) : dialog_(dialog) {}
  void clearAnswers() override {
    dialog_.resultList()->clear();
    dialog_.resultList()->viewport()->repaint();
  }
  void addAnswer(const modfinder::Answer& answer) override {
    char dotted[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &answer.from, dotted, sizeof dotted);
    dialog_.InsertRow(QString::fromLatin1(dotted), MacTextOf(answer.from),
                      QString::fromLocal8Bit(answer.text));
    dialog_.resultList()->viewport()->repaint();
  }

 private:
  CModfinderDlg& dialog_;
};

}  // namespace

CModfinderDlg::CModfinderDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("CModfinderDlg"));
  setWindowTitle(QString::fromUtf8("ZAQ Discover(局域网搜索工具)"));
  setWindowIcon(ModfinderIcon());
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  const DialogUnits units(font());
  setFixedSize(units.x(367), units.y(262));

  openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };

  discover_ = new QPushButton(QStringLiteral("Discover"), this);
  discover_->setObjectName(QStringLiteral("IDC_DISCOVER"));
  discover_->setGeometry(units.rect(327, 7, 33, 18));
  connect(discover_, &QPushButton::clicked, this, &CModfinderDlg::OnDiscover);

  // There is no window system menu to carry the about command here, so it has a button.
  auto* about = new QPushButton(QStringLiteral("About"), this);
  about->setObjectName(QStringLiteral("IDM_ABOUTBOX"));
  about->setToolTip(QStringLiteral("About modfinder..."));
  about->setGeometry(units.rect(327, 241, 33, 14));
  connect(about, &QPushButton::clicked, this, &CModfinderDlg::OnAbout);

  // Enter and Esc end the dialog through these two, which are never shown.
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("IDOK"));
  ok->setDefault(true);
  ok->hide();
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("IDCANCEL"));
  cancel->hide();
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  list_ = new ResultList(this);
  list_->setObjectName(QStringLiteral("IDC_LIST"));
  list_->setGeometry(units.rect(7, 7, 318, 248));
  list_->setRootIsDecorated(false);
  list_->setItemsExpandable(false);
  list_->setUniformRowHeights(true);
  list_->setAllColumnsShowFocus(true);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
  list_->setItemDelegate(new DiscardingDelegate(list_));
  list_->setSortingEnabled(false);
  list_->setHeaderLabels({QStringLiteral("NUM"), QStringLiteral("IP"), QStringLiteral("MAC"),
                          QStringLiteral("INFO")});
  QHeaderView* header = list_->header();
  header->setStretchLastSection(false);
  header->setSectionsClickable(true);
  header->setSortIndicatorShown(false);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  const int width = list_->contentsRect().width();
  const std::array<int, 4> twelfths = {1, 3, 3, 5};
  for (int column = 0; column < 4; ++column)
    header->resizeSection(column, twelfths[column] * width / 12);
  connect(header, &QHeaderView::sectionClicked, this, &CModfinderDlg::OnListColumnClick);
  connect(list_, &QTreeWidget::itemDoubleClicked, this, &CModfinderDlg::OnListDblClk);

  discover_->setFocus();
}

void CModfinderDlg::InsertRow(const QString& ip, const QString& mac, const QString& info) {
  auto* row = new QTreeWidgetItem(
      {QString::number(list_->topLevelItemCount() + 1), ip, mac, info});
  row->setFlags(row->flags() | Qt::ItemIsEditable);
  list_->insertTopLevelItem(0, row);
}

void CModfinderDlg::OnDiscover() {
  if (discovering_) return;
  discovering_ = true;
  const bool hadFocus = discover_->hasFocus();
  discover_->setEnabled(false);
  DiscoverModules();
  discover_->setEnabled(true);
  if (hadFocus) discover_->setFocus();
  discovering_ = false;
}

void CModfinderDlg::DiscoverModules() {
  ListSink sink(*this);
  modfinder::DiscoveryHooks hooks = discoveryHooks;
  // The run keeps user input out, as the window has nothing to offer until it ends, but the
  // window still paints and answers the window manager.
  hooks.keepAlive = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
  modfinder::ProbeAndCollect(sink, hooks);
}

void CModfinderDlg::OnListDblClk() {
  int first = -1;
  for (const QModelIndex& index : list_->selectionModel()->selectedRows()) {
    if (first < 0 || index.row() < first) first = index.row();
  }
  if (first < 0 || first >= list_->topLevelItemCount()) return;
  const QString ip = list_->topLevelItem(first)->text(IP);
  openUrl(QUrl(QStringLiteral("http://%1/").arg(ip)));
}

void CModfinderDlg::OnListColumnClick(int column) {
  const int n = list_->topLevelItemCount();
  for (int i = 1; i <= n; ++i) {
    for (int j = 0; j <= n - i - 1; ++j) {
      QTreeWidgetItem* upper = list_->topLevelItem(j);
      QTreeWidgetItem* lower = list_->topLevelItem(j + 1);
      const QString a = upper->text(column);
      const QString b = lower->text(column);
      if ((sortDirection == 1 && a > b) || (sortDirection == -1 && b > a)) {
        for (int c = 0; c < list_->columnCount(); ++c) {
          const QString kept = upper->text(c);
          upper->setText(c, lower->text(c));
          lower->setText(c, kept);
        }
      }
    }
  }
  sortDirection = -sortDirection;
}

void CModfinderDlg::OnAbout() {
  CAboutDlg about(this);
  about.exec();
}

void CModfinderDlg::keyPressEvent(QKeyEvent* event) {
  // The OK button is hidden, so Enter would otherwise find no default button.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (!event->modifiers() || (event->modifiers() == Qt::KeypadModifier)) {
      accept();
      return;
    }
  }
  QDialog::keyPressEvent(event);
}
