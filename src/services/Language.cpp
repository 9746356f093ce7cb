/*
 * Stores the interface language and emits changed only when it really changes.
 */
#include "services/Language.h"

void Language::setEnglish(bool english)
{
    if (english == english_)
        return;
    english_ = english;
    emit changed(english);
}
