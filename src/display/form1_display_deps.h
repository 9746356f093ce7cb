#pragma once
// Headers and declarations that form1_display.inc needs; included before class TForm1.
#include <QByteArray>
#include <QString>
#include <functional>

#include "display/ByteRender.h"
#include "display/RxTextDecoder.h"

class QAction;
class QKeyEvent;
