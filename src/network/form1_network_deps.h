#pragma once
// Headers and declarations that form1_network.inc needs; included before class TForm1.
