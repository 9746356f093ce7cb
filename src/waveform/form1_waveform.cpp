#include "app/TForm1.h"
#include "waveform/TForm2.h"

void TForm1::setupWaveform()
{
    // The waveform window is created after this runs, so the hook looks for it at each tick.
    connect(Refresh100msTimer, &QTimer::timeout, this, [this] { waveformTick(); });
}

void TForm1::waveformTick()
{
    if (++waveformTickCount < 5)
        return;
    waveformTickCount = 0;
    if (Form2 && Form2->isVisible() && Form2->CheckBox14->isChecked())
        Form2->BitBtn1Click();
}
