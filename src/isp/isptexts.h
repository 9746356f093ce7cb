#pragma once
// The lines and boxes of a programmer run in the window, in both languages.
#include <QString>

namespace isptext {

QString cannotOpen(bool en);          // message box
QString notHex(bool en);
QString startConnecting(bool en);
QString cannotConnect(bool en);
QString dataCheckError(bool en);
QString userAbort(bool en);
QString serialPortError(bool en);     // message box
QString runActive(bool en);
QString sendSyncError();              // English only
QString setBaudrateError();           // English only
QString cpuResetError();              // English only
QString programmed(bool en, quint32 paddedSize, quint32 usedMs);
QString runningEnglish();

// STM32/GD32
QString stm32Connected(bool en);
QString stm32Erased(bool en);
QString stm32EraseUsed(bool en, int command);
QString capacityUnknown(bool en);
QString stm32ImageTooLarge(bool en, quint32 imageBytes, quint32 flashBytes);
QString verifying(bool en);
QString verified(bool en);
QString verifyMismatch(bool en, quint32 address);
QString stm32Help(bool en);

// STC/IAP15
QString stcConnected(bool en);
QString stcFirstAckError();           // both languages
QString stcFrequency(quint32 hz);     // both languages
QString stcErased();                  // both languages
QString stcFrameEndWrong(bool en, int endByte);
QString stcFrameCut(bool en, quint32 got, quint32 size);
QString stcHelp(bool en);

} // namespace isptext
