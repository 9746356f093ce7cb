#pragma once
// Headers that form1_transmit.inc needs inside the class body.
#include <QByteArray>
#include <QString>

#include "transmit/checksum.h"
#include "transmit/sendencode.h"
