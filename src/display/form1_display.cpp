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
    Memo->appendText(QString::fromLocal8Bit(bytes));
}

void TForm1::ComPortRx80Full()
{
}

QByteArray TForm1::textToBytes(const QString& text) const
{
    return text.toUtf8();
}
