#pragma once
// Headers and declarations that form1_save.inc needs; included before class TForm1.
