#include "app/TForm1.h"

void TForm1::setupWaveform()
{
    // The menu command (BitBtn1Click) and the timed redraw are connected by the main
    // window and its refresh timer; the waveform window needs nothing else from here.
}
