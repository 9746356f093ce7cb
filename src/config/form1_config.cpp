#include "app/TForm1.h"

void TForm1::setupConfig()
{
}

bool TForm1::readConfigFile()
{
    return false;
}

void TForm1::saveconfigClick()
{
}
