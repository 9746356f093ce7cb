#pragma once
// Headers and declarations that form1_display.inc needs; included before class TForm1.
