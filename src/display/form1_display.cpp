#include "app/TForm1.h"
#include "display/RxMemo.h"

void TForm1::setupDisplay()
{
}

void TForm1::displayCOMdata(const QByteArray& data, int count)
{
    QByteArray bytes = data;
    if (bytes.isEmpty()) {
        if (count <= 0)
            return;
        ComPort->ReadStr(bytes, count);
    }
    receivedByteCount += bytes.size();
    rxRawHistory += bytes;
    Memo->appendText(decodeBytes(bytes));
}

void TForm1::ComPortRx80Full()
{
}

QString TForm1::decodeBytes(const QByteArray& bytes) const { return rxDecoder_.decode(bytes); }
QByteArray TForm1::textToBytes(const QString& text) const { return rxDecoder_.encode(text); }
