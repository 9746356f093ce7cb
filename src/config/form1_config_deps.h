#pragma once
// Headers and declarations that form1_config.inc needs; included before class TForm1.
#include "config/inifile.h"
#include "config/settingslock.h"
#include "config/settingsowner.h"

#include <optional>
#include <vector>
