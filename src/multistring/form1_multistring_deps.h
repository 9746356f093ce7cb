#pragma once
// Headers and declarations that form1_multistring.inc needs; included before class TForm1.
#include <QList>

#include "multistring/LoopOrder.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QLabel;
class QWidget;
class RowPanelEvents;
