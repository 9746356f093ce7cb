#pragma once
// Headers and declarations that form1_terminal.inc needs; included before class TForm1.
