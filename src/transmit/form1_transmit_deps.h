#pragma once
// Headers and declarations that form1_transmit.inc needs; included before class TForm1.
