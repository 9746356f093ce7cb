#pragma once
// Headers that form1_isp.inc needs inside the class body.
#include <QByteArray>
#include <QString>

#include <functional>

#include "isp/ByteLink.h"
#include "isp/HexImage.h"
#include "isp/IspTarget.h"
#include "isp/Run.h"
#include "isp/Stm32Engine.h"
#include "isp/StcEngine.h"

#include <QPlainTextEdit>
#include <QRadioButton>

class IspWindowLink;
class QVBoxLayout;
