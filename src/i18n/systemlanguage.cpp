/*
 * Maps the system locale to a fixed id: Taiwan Chinese, any other Chinese, US English or UK
 * English; other English territories and other languages give 0.
 */
#include "i18n/systemlanguage.h"

#include <QLocale>

int systemLanguageId()
{
    const QLocale locale = QLocale::system();
    if (locale.language() == QLocale::Chinese) {
        if (locale.territory() == QLocale::Taiwan)
            return 0x0404;
        return 0x0804;
    }
    if (locale.language() == QLocale::English) {
        if (locale.territory() == QLocale::UnitedStates)
            return 0x0409;
        if (locale.territory() == QLocale::UnitedKingdom)
            return 0x0809;
    }
    return 0;
}
