#pragma once
// Headers that form1_terminal.inc needs inside the class body.
#include <functional>

#include "transmit/terminal.h"
