// The main window's side of the waveform window: creating it, the menu command, and the
// timed redraw.
#include "app/TForm1.h"
#include "waveform/TForm2.h"

void TForm1::setupWaveform()
{
    Form2 = new TForm2(this, this);
    Form2->hide();
    connect(BitBtn1, &QAction::triggered, this, &TForm1::BitBtn1Click);
}

void TForm1::BitBtn1Click()
{
    if (!Form2)
        return;
    if (Form2->isVisible()) {
        Form2->hide();
    } else {
        Form2->show();
        Form2->BitBtn1Click();
    }
}

void TForm1::refreshWaveform()
{
    if (Form2 && Form2->isVisible() && Form2->CheckBox14->isChecked())
        Form2->BitBtn1Click();
}
