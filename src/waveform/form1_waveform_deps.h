#pragma once
// Headers and declarations that form1_waveform.inc needs; included before class TForm1.
