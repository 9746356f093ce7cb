#pragma once
// The captions that switch between English and Chinese, by control name.
#include <QList>

struct Caption {
    const char* name;      // object name of the control, menu or menu item
    const char* english;   // UTF-8
    const char* chinese;   // UTF-8
};

const QList<Caption>& captionTable();
