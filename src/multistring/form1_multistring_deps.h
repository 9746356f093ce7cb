#pragma once
// Headers and declarations that form1_multistring.inc needs; included before class TForm1.
