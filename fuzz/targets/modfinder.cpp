// modfinder's answer handling on any datagrams: the answer text is taken from the
// receive buffer, the row goes into the list, and the list sorts by any column.
// No socket is made and nothing is sent. Input: records of a length byte (the
// datagram's length as the receive call reported it; 255 stands for a receive error),
// four bytes of sender address and the datagram itself; a last byte picks the sort column.
#include <QApplication>
#include <QTreeWidget>

#include <arpa/inet.h>

#include <cstring>
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "discovery.h"
#include "modfinderdlg.h"

namespace {
CModfinderDlg* dialog = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::startApplication(argc, argv);
    dialog = new CModfinderDlg;
    dialog->openUrl = [](const QUrl&) {};
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QTreeWidget* list = dialog->resultList();
    list->clear();
    std::size_t at = 0;
    while (at + 5 <= size) {
        const int reported = data[at] == 255 ? -1 : data[at];
        in_addr_t from;
        std::memcpy(&from, data + at + 1, 4);
        at += 5;
        // The receive buffer holds exactly what arrived, so a read past it is caught.
        const std::size_t arrived = std::min<std::size_t>(reported < 0 ? 0 : std::size_t(reported), size - at);
        std::vector<char> buffer(data + at, data + at + arrived);
        at += arrived;
        const ssize_t length = reported < 0 ? -1 : ssize_t(arrived);
        const std::optional<QByteArray> text = modfinder::AnswerText(buffer.data(), length);
        FUZZ_CHECK(text.has_value() == (length >= 1 && length < modfinder::kAnswerBufferSize));
        if (!text)
            continue;
        FUZZ_CHECK(text->size() <= length);
        FUZZ_CHECK(!text->contains('\0'));
        char dotted[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from, dotted, sizeof dotted);
        dialog->InsertRow(QString::fromLatin1(dotted), QString(), QString::fromLocal8Bit(*text));
    }
    const int rows = list->topLevelItemCount();
    const int column = at < size ? data[size - 1] % list->columnCount() : CModfinderDlg::INFO;
    for (int click = 0; click < 2; ++click) {
        const int direction = sortDirection;
        dialog->OnListColumnClick(column);
        FUZZ_CHECK(list->topLevelItemCount() == rows);
        for (int i = 0; i + 1 < rows; ++i) {
            const QString a = list->topLevelItem(i)->text(column);
            const QString b = list->topLevelItem(i + 1)->text(column);
            FUZZ_CHECK(direction == 1 ? !(a > b) : !(b > a));
        }
    }
    if (rows > 0) {
        list->topLevelItem(rows - 1)->setSelected(true);
        dialog->OnListDblClk();
    }
    return 0;
}
