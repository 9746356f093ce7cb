#include "app/TForm1.h"

void TForm1::setupNetwork()
{
}

void TForm1::closeNetwork()
{
}

qint64 TForm1::netWrite(const QByteArray&)
{
    return -1;
}
