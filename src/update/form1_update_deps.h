#pragma once
// Headers and declarations that form1_update.inc needs; included before class TForm1.
#include <QString>
#include <optional>

#include "update/httpclient.h"
#include "update/updatepage.h"
