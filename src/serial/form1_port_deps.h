#pragma once
// Headers and declarations that form1_port.inc needs; included before class TForm1.
