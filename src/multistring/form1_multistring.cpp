#include "app/TForm1.h"

void TForm1::setupMultiString()
{
}

void TForm1::makeTList(int, int)
{
}

void TForm1::layoutRows()
{
}
