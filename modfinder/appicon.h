#pragma once

#include <QIcon>

// The program's icon: a magnifier over a small network of nodes.
QIcon ModfinderIcon();
