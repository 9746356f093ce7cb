#include "waveform/TForm2.h"

#include "app/TForm1.h"

TForm2::TForm2(TForm1* form1, QWidget* parent) : QWidget(parent, Qt::Window), form1_(form1)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("显示波形"));
    resize(700, 400);
}

void TForm2::BitBtn1Click()
{
}
