// The dialog offscreen: layout, ending keys, sorting, double click, about box, start-up.
// Nothing here runs a discovery: that only happens inside a test network namespace.
#include "aboutdlg.h"
#include "modfinderapp.h"
#include "modfinderdlg.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

using Row = std::vector<QString>;

// Copies every row's cell texts, top to bottom and across all of the list's columns, so a
// comparison sees the order as displayed.
std::vector<Row> Rows(const QTreeWidget* list) {
  std::vector<Row> rows;
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    Row row;
    for (int c = 0; c < list->columnCount(); ++c) row.push_back(list->topLevelItem(i)->text(c));
    rows.push_back(row);
  }
  return rows;
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // sortDirection is one global shared by every dialog, and an earlier test can leave it at -1.
    // Resetting it makes each test's first header click sort ascending.
    sortDirection = 1;
    dialog.openUrl = [this](const QUrl& url) { opened.push_back(url.toString()); };
    dialog.show();
    // Mouse and key clicks on a window that is not yet exposed may be lost, so the test waits for
    // exposure first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  }

  // Three modules as a discovery would have listed them, newest on top.
  void FillThreeRows() {
    dialog.InsertRow("10.0.0.9", "02:00:00:00:00:0a", "b");
    dialog.InsertRow("192.168.1.23", "02:00:00:00:00:ff", "A");
    dialog.InsertRow("10.0.0.10", "02:00:00:00:00:01", "a");
  }

  // Clicks the middle of the section, so the header emits sectionClicked, which reaches
  // OnListColumnClick.
  void ClickHeader(int column) {
    QHeaderView* header = list()->header();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
  }

  QTreeWidget* list() { return dialog.resultList(); }

  // Counts only visible editors, so an editor that is closed but not yet deleted does not count as
  // open.
  int OpenEditors() {
    int open = 0;
    for (const QLineEdit* editor : list()->viewport()->findChildren<QLineEdit*>())
      open += editor->isVisible();
    return open;
  }

  CModfinderDlg dialog;
  std::vector<QString> opened;
};

TEST_F(DialogTest, StartsWithEmptyFourColumnListSizedFromItsWidth) {
  EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("ZAQ Discover(局域网搜索工具)"));
  EXPECT_FALSE(dialog.windowIcon().isNull());
  EXPECT_EQ(list()->topLevelItemCount(), 0);
  EXPECT_TRUE(dialog.discoverButton()->isVisible());
  EXPECT_EQ(dialog.discoverButton()->text(), "Discover");
  EXPECT_FALSE(dialog.findChild<QPushButton*>("IDOK")->isVisible());
  EXPECT_FALSE(dialog.findChild<QPushButton*>("IDCANCEL")->isVisible());

  QTreeWidgetItem* header = list()->headerItem();
  const int w = list()->contentsRect().width();
  const QString names[] = {"NUM", "IP", "MAC", "INFO"};
  // These use the same integer division as the constructor: for w = 600 they give 50, 150, 150 and
  // 250.
  const int widths[] = {w / 12, 3 * w / 12, 3 * w / 12, 5 * w / 12};
  ASSERT_EQ(list()->columnCount(), 4);
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(header->text(c), names[c]);
    EXPECT_EQ(list()->header()->sectionSize(c), widths[c]) << "column " << c;
  }
}

TEST_F(DialogTest, EnterAcceptsAndEscRejects) {
  for (const auto& [key, result] : {std::pair{Qt::Key_Return, QDialog::Accepted},
                                    std::pair{Qt::Key_Enter, QDialog::Accepted},
                                    std::pair{Qt::Key_Escape, QDialog::Rejected}}) {
    SCOPED_TRACE(key);
    // Each round resets the result and shows the dialog again after the previous key closed it, so
    // every key is judged alone.
    dialog.setResult(-1);
    dialog.show();
    // The key goes to the list and reaches the dialog's keyPressEvent. Return and Enter accept
    // there, because the hidden OK button cannot act as the default.
    QTest::keyClick(list(), key);
    EXPECT_EQ(dialog.result(), result);
    EXPECT_FALSE(dialog.isVisible());
  }
}

TEST_F(DialogTest, NumCellEditIsNotTakenAndOtherCellsDoNotEdit) {
  FillThreeRows();
  QTreeWidgetItem* top = list()->topLevelItem(0);
  list()->editItem(top, CModfinderDlg::NUM);
  auto* editor = list()->viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  // The editor takes the text, but DiscardingDelegate::setModelData does nothing. The NUM cell
  // stays "3".
  editor->setText("77");
  QTest::keyClick(editor, Qt::Key_Return);
  QCoreApplication::processEvents();  // the editor closes through a queued call
  EXPECT_EQ(top->text(CModfinderDlg::NUM), "3");
  EXPECT_TRUE(dialog.isVisible()) << "Enter in the editor must not end the dialog";
  // Return was used by the editor, so the dialog's keyPressEvent never saw it and the result is
  // still 0.
  EXPECT_EQ(dialog.result(), 0);

  ASSERT_EQ(OpenEditors(), 0) << "Enter closes the editor";
  // ResultList::edit refuses every column but NUM, so no editor opens.
  list()->editItem(top, CModfinderDlg::IP);
  EXPECT_EQ(OpenEditors(), 0);
}

TEST_F(DialogTest, HeaderClicksSortByTextAndFlipDirectionEveryTime) {
  FillThreeRows();
  ASSERT_EQ(Rows(list()), (std::vector<Row>{{"3", "10.0.0.10", "02:00:00:00:00:01", "a"},
                                            {"2", "192.168.1.23", "02:00:00:00:00:ff", "A"},
                                            {"1", "10.0.0.9", "02:00:00:00:00:0a", "b"}}));

  ClickHeader(CModfinderDlg::IP);  // ascending, as text: "10.0.0.10" before "10.0.0.9"
  EXPECT_EQ(Rows(list()), (std::vector<Row>{{"3", "10.0.0.10", "02:00:00:00:00:01", "a"},
                                            {"1", "10.0.0.9", "02:00:00:00:00:0a", "b"},
                                            {"2", "192.168.1.23", "02:00:00:00:00:ff", "A"}}));
  // The flip follows each sort pass, so the value names the next click's direction.
  EXPECT_EQ(sortDirection, -1);

  ClickHeader(CModfinderDlg::MAC);  // descending
  EXPECT_EQ(Rows(list()), (std::vector<Row>{{"2", "192.168.1.23", "02:00:00:00:00:ff", "A"},
                                            {"1", "10.0.0.9", "02:00:00:00:00:0a", "b"},
                                            {"3", "10.0.0.10", "02:00:00:00:00:01", "a"}}));
  EXPECT_EQ(sortDirection, 1);

  ClickHeader(CModfinderDlg::INFO);  // ascending again, case-sensitive: "A" < "a" < "b"
  EXPECT_EQ(Rows(list()), (std::vector<Row>{{"2", "192.168.1.23", "02:00:00:00:00:ff", "A"},
                                            {"3", "10.0.0.10", "02:00:00:00:00:01", "a"},
                                            {"1", "10.0.0.9", "02:00:00:00:00:0a", "b"}}));
  EXPECT_EQ(sortDirection, -1);
}

TEST_F(DialogTest, DoubleClickOpensTheFirstSelectedModulesPage) {
  FillThreeRows();
  QTreeWidgetItem* row = list()->topLevelItem(1);
  ASSERT_EQ(row->text(CModfinderDlg::IP), "192.168.1.23");
  const QPoint at = list()->visualItemRect(row).center();
  // The single click selects the row first, because OnListDblClk opens from the selection, not
  // from the clicked item.
  QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, at);
  EXPECT_EQ(opened, std::vector<QString>{"http://192.168.1.23/"});

  opened.clear();
  list()->clearSelection();
  list()->topLevelItem(2)->setSelected(true);
  list()->topLevelItem(0)->setSelected(true);
  dialog.OnListDblClk();
  EXPECT_EQ(opened, std::vector<QString>{"http://10.0.0.10/"});

  opened.clear();
  list()->clearSelection();
  // With nothing selected, first stays -1 and the handler returns without opening anything.
  dialog.OnListDblClk();
  EXPECT_TRUE(opened.empty());
}

TEST_F(DialogTest, AboutButtonShowsTheAboutBox) {
  QString title;
  QStringList texts;
  // The about box's exec() runs its own event loop. This zero-delay timer fires inside it, reads
  // the modal box and closes it with its OK button, so the click below returns.
  QTimer::singleShot(0, [&] {
    QWidget* box = QApplication::activeModalWidget();
    ASSERT_NE(box, nullptr);
    title = box->windowTitle();
    for (const QLabel* label : box->findChildren<QLabel*>()) texts << label->text();
    QTest::mouseClick(box->findChild<QPushButton*>("IDOK"), Qt::LeftButton);
  });
  QTest::mouseClick(dialog.findChild<QPushButton*>("IDM_ABOUTBOX"), Qt::LeftButton);
  EXPECT_EQ(title, "About modfinder");
  EXPECT_TRUE(texts.contains("modfinder Version 1.1")) << texts.join('|').toStdString();
}

TEST(Startup, SocketFailureShowsMessageAndEnds) {
  CModfinderApp program;
  QStringList messages;
  bool dialogRun = false;
  // With all three hooks replaced, no message box or modal dialog appears, and the test only
  // records what InitInstance asked for.
  program.socketsUsable = [] { return false; };
  program.showStartupError = [&](const QString& text) { messages << text; };
  program.runDialog = [&](CModfinderDlg&) { dialogRun = true; };
  EXPECT_NE(program.InitInstance(), 0);
  EXPECT_EQ(messages, QStringList{"Windows sockets initialization failed."});
  EXPECT_FALSE(dialogRun);

  messages.clear();
  program.socketsUsable = [] { return true; };
  // The same program object is reused. This time the check passes, so no message is added and the
  // dialog hook runs.
  EXPECT_EQ(program.InitInstance(), 0);
  EXPECT_TRUE(messages.isEmpty());
  EXPECT_TRUE(dialogRun);
}

}  // namespace
