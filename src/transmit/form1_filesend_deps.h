#pragma once
// Headers that form1_filesend.inc needs inside the class body.
#include <functional>
