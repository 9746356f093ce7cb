#pragma once
// Headers and declarations that form1_language.inc needs; included before class TForm1.
