#pragma once
// Headers and declarations that form1_portlist.inc needs; included before class TForm1.
#include <memory>

#include "serial/portlistsource.h"
#include "serial/udevmonitor.h"
