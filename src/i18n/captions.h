#pragma once
// The captions that switch between English and Chinese, by control name.
#include <QList>

struct Caption {
    const char* name;      // object name of the control, menu or menu item
    const char* english;   // UTF-8
    const char* chinese;   // UTF-8
};

const QList<Caption>& captionTable();

class QObject;
// Sets the caption of every control, menu, menu item and page of the table found among
// the window's children by name, in the language given; names that do not exist (yet)
// are passed over. skip: a child (another window with controls of the same names) left out.
void applyCaptions(QObject* window, bool english, const QObject* skip = nullptr);
