// Discovery on a LAN of network namespaces built by lan.py. Two subnets, three fake modules:
//   m1 10.61.1.11 on 10.61.1.0/24: one answer of 99 bytes
//   m2 10.61.1.12 on 10.61.1.0/24: a 100-byte answer, then "mod2\0hidden"
//   m3 10.62.3.13 on 10.62.0.0/16: "mod3 first", then "mod3 second"
// The tool's namespace has 10.61.1.1/24 and 10.62.0.1/16. Run it through lan.py only.
#include "discovery.h"
#include "modfinderdlg.h"
#include "neighbour.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace {

struct Module {
  const char* name;
  const char* ip;
  const char* mac;
  const char* toolIp;     // the tool's address on the module's subnet
  const char* broadcast;  // that subnet's directed broadcast
};
const Module kModules[] = {
    {"m1", "10.61.1.11", "02:6d:66:0a:bc:11", "10.61.1.1", "10.61.1.255"},
    {"m2", "10.61.1.12", "02:6d:66:0a:bc:12", "10.61.1.1", "10.61.1.255"},
    {"m3", "10.62.3.13", "02:6d:66:0a:bc:13", "10.62.0.1", "10.62.255.255"},
};

QString M1Answer() { return QString("m1-" + QString("0123456789").repeated(10)).left(99); }

using Row = std::vector<QString>;  // NUM, IP, MAC, INFO

std::vector<Row> Rows(const QTreeWidget* list) {
  std::vector<Row> rows;
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    Row row;
    for (int c = 0; c < 4; ++c) row.push_back(list->topLevelItem(i)->text(c));
    rows.push_back(row);
  }
  return rows;
}

// Every row but its number, sorted, to compare contents whatever the arrival order.
std::vector<Row> Contents(std::vector<Row> rows) {
  for (Row& row : rows) row.erase(row.begin());
  std::sort(rows.begin(), rows.end());
  return rows;
}

std::vector<Row> ExpectedContents() {
  return Contents({{"", "10.61.1.11", "02:6d:66:0a:bc:11", M1Answer()},
                   {"", "10.61.1.12", "02:6d:66:0a:bc:12", "mod2"},
                   {"", "10.62.3.13", "02:6d:66:0a:bc:13", "mod3 first"},
                   {"", "10.62.3.13", "02:6d:66:0a:bc:13", "mod3 second"}});
}

std::vector<QString> Column(const std::vector<Row>& rows, int column) {
  std::vector<QString> values;
  for (const Row& row : rows) values.push_back(row[column]);
  return values;
}

in_addr_t Ip(const char* dotted) {
  in_addr address{};
  inet_pton(AF_INET, dotted, &address);
  return address.s_addr;
}

QStringList LogLines(const Module& module) {
  QFile log(qEnvironmentVariable("MODFINDER_LAN_DIR") + "/" + module.name + ".log");
  if (!log.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
}

void ClickHeader(QTreeWidget* list, int column) {
  QHeaderView* header = list->header();
  const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                  header->height() / 2);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

// Runs first: the probe check counts datagrams, which needs a quiet LAN to start with.
TEST(Lan, DiscoverProbesEachSubnetOnceListsEveryAnswerThenSortsAndOpens) {
  std::map<std::string, qsizetype> before;
  for (const Module& m : kModules) before[m.name] = LogLines(m).size();

  CModfinderDlg dialog;
  std::vector<QString> opened;
  dialog.openUrl = [&](const QUrl& url) { opened.push_back(url.toString()); };
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  std::vector<bool> buttonEnabledAtRow;
  QObject::connect(dialog.resultList()->model(), &QAbstractItemModel::rowsInserted, [&] {
    buttonEnabledAtRow.push_back(dialog.discoverButton()->isEnabled());
  });

  QTest::mouseClick(dialog.discoverButton(), Qt::LeftButton);

  // One probe per interface: each module saw exactly one "ZAQ", sent by the tool's address
  // on its subnet to that subnet's directed broadcast address.
  for (const Module& m : kModules) {
    SCOPED_TRACE(m.name);
    const QStringList lines = LogLines(m).mid(before[m.name]);
    EXPECT_EQ(lines, QStringList{QString("%1 %2 5a4151").arg(m.toolIp, m.broadcast)});
  }

  // Newest on top with the highest number; 100-byte answer dropped, zero byte cuts the text.
  const std::vector<Row> rows = Rows(dialog.resultList());
  EXPECT_EQ(Column(rows, CModfinderDlg::NUM), (std::vector<QString>{"4", "3", "2", "1"}));
  EXPECT_EQ(Contents(rows), ExpectedContents());
  const auto second = std::find_if(rows.begin(), rows.end(), [](const Row& r) { return r[3] == "mod3 second"; });
  const auto first = std::find_if(rows.begin(), rows.end(), [](const Row& r) { return r[3] == "mod3 first"; });
  EXPECT_LT(second, first) << "the later answer of m3 must stand above the earlier one";
  EXPECT_EQ(buttonEnabledAtRow, std::vector<bool>(4, false));
  EXPECT_TRUE(dialog.discoverButton()->isEnabled());

  // Sort by IP (ascending), then by MAC (descending), then any column again (ascending).
  sortDirection = 1;
  ClickHeader(dialog.resultList(), CModfinderDlg::IP);
  std::vector<Row> sorted = Rows(dialog.resultList());
  EXPECT_EQ(Column(sorted, CModfinderDlg::IP),
            (std::vector<QString>{"10.61.1.11", "10.61.1.12", "10.62.3.13", "10.62.3.13"}));
  EXPECT_EQ(Contents(sorted), ExpectedContents()) << "rows must move whole";

  ClickHeader(dialog.resultList(), CModfinderDlg::MAC);
  sorted = Rows(dialog.resultList());
  EXPECT_EQ(Column(sorted, CModfinderDlg::MAC),
            (std::vector<QString>{"02:6d:66:0a:bc:13", "02:6d:66:0a:bc:13", "02:6d:66:0a:bc:12",
                                  "02:6d:66:0a:bc:11"}));
  EXPECT_EQ(Contents(sorted), ExpectedContents());

  ClickHeader(dialog.resultList(), CModfinderDlg::NUM);
  sorted = Rows(dialog.resultList());
  EXPECT_EQ(Column(sorted, CModfinderDlg::NUM), (std::vector<QString>{"1", "2", "3", "4"}));
  EXPECT_EQ(Contents(sorted), ExpectedContents());

  // A double click on m2's row opens m2's page.
  QTreeWidget* list = dialog.resultList();
  const auto items = list->findItems("10.61.1.12", Qt::MatchExactly, CModfinderDlg::IP);
  ASSERT_EQ(items.size(), 1);
  const QPoint at = list->visualItemRect(items[0]).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
  EXPECT_EQ(opened, std::vector<QString>{"http://10.61.1.12/"});
}

volatile sig_atomic_t interrupts = 0;
void CountInterrupt(int) { interrupts = interrupts + 1; }

TEST(Lan, InterruptedWaitsKeepCollectingAndANewRunReplacesTheList) {
  CModfinderDlg dialog;
  dialog.InsertRow("10.9.9.9", "", "left from an earlier run");

  // A signal every 5 ms interrupts nearly every wait of the run.
  struct sigaction action {}, previous{};
  action.sa_handler = CountInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, &previous);
  const itimerval every5ms{{0, 5000}, {0, 5000}};
  setitimer(ITIMER_REAL, &every5ms, nullptr);
  interrupts = 0;

  dialog.OnDiscover();

  const itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &previous, nullptr);

  EXPECT_GT(interrupts, 100);
  const std::vector<Row> rows = Rows(dialog.resultList());
  EXPECT_EQ(Column(rows, CModfinderDlg::NUM), (std::vector<QString>{"4", "3", "2", "1"}));
  EXPECT_EQ(Contents(rows), ExpectedContents());
}

TEST(Lan, MacTextOfResolvesAnAddressMissingFromTheTable) {
  ASSERT_EQ(std::system("ip -4 neigh flush all"), 0);
  FILE* shown = popen("ip -4 neigh show 10.62.3.13 nud reachable nud stale nud delay nud probe", "r");
  ASSERT_NE(shown, nullptr);
  char line[256] = {};
  const bool listed = fgets(line, sizeof line, shown) != nullptr;
  pclose(shown);
  ASSERT_FALSE(listed) << "the table still knows m3: " << line;

  EXPECT_EQ(MacTextOf(Ip("10.62.3.13")), "02:6d:66:0a:bc:13");
  EXPECT_EQ(MacTextOf(Ip("10.61.1.99")), "") << "nobody has this address";
}

struct Recorder : modfinder::AnswerSink {
  void clearAnswers() override { ++clears; }
  void addAnswer(const modfinder::Answer& answer) override { answers.push_back(answer); }
  int clears = 0;
  std::vector<modfinder::Answer> answers;
};

// Runs last: it leaves answers in flight that nobody collects.
TEST(Lan, FailingWaitEndsTheCollectionSilently) {
  int calls = 0;
  modfinder::DiscoveryHooks failAtOnce;
  failAtOnce.poll = [&](pollfd*, nfds_t, int) {
    ++calls;
    errno = ENOMEM;
    return -1;
  };
  Recorder nothing;
  modfinder::ProbeAndCollect(nothing, failAtOnce);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(nothing.clears, 1);
  EXPECT_TRUE(nothing.answers.empty());

  // Waits succeed until the first answer is listed, then fail: the run ends right there.
  Recorder one;
  int failures = 0;
  modfinder::DiscoveryHooks failAfterOne;
  failAfterOne.poll = [&](pollfd* fds, nfds_t count, int timeout) {
    if (one.answers.empty()) return ::poll(fds, count, timeout);
    ++failures;
    errno = EINVAL;
    return -1;
  };
  modfinder::ProbeAndCollect(one, failAfterOne);
  EXPECT_EQ(failures, 1);
  ASSERT_EQ(one.answers.size(), 1u);
}

// The discovery broadcasts on every interface it finds: refuse to run anywhere but in the
// tool's namespace that lan.py made for this run, whoever starts this program.
bool InsideTestNamespace() {
  const QString name = qEnvironmentVariable("MODFINDER_LAN_NETNS");
  if (name.isEmpty() || name.contains('/') || qEnvironmentVariableIsEmpty("MODFINDER_LAN_DIR"))
    return false;
  struct stat own {}, named{};
  if (stat("/proc/self/ns/net", &own) != 0) return false;
  if (stat(("/run/netns/" + name).toLocal8Bit().constData(), &named) != 0) return false;
  return own.st_dev == named.st_dev && own.st_ino == named.st_ino;
}

}  // namespace

int main(int argc, char** argv) {
  if (!InsideTestNamespace()) {
    std::fprintf(stderr,
                 "test_modfinder_lan runs only inside its test LAN; start it through lan.py\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
