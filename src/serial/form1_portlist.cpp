#include "app/TForm1.h"

void TForm1::setupPortList()
{
}

void TForm1::Label23Click()
{
}
