#pragma once
// What the window's run frame needs to know about a target family, as data: one row
// per family, one frame for all of them.
#include <cstdint>

#include "isp/HexImage.h"

struct IspTargetProfile {
    const char* name;                  // "stm32", "stc"
    isp::HexFlavour flavour;
    std::uint32_t blockSize;           // the engine writes the image in blocks of this size
    int pauseAfterResetMs;             // after the first reset pulse, before synchronising
    bool button4AfterRun;              // "发送文件" enabled after the run
    const char* wrongChannelText;      // shown in both languages
    const char* runningLineChinese;    // last line of a finished run (English is shared)
    bool linesOffAfterFinish;          // DTR and RTS off (boxes unticked) after a finished run
};

inline constexpr IspTargetProfile kStm32Target = {
    "stm32", isp::HexFlavour::Stm32, 256, 10, true,
    "\r\nPlease select a COM  which is connected to STM/GD32!\r\n",
    "\r\n用户程序已运行!\r\n----------------\r\n",
    true,
};

inline constexpr IspTargetProfile kStcTarget = {
    "stc", isp::HexFlavour::Stc, 128, 0, false,
    "\r\nPlease select a COM  which is connected to STC/IAP15!\r\n",
    "\r\n用户程序已运行\r\n----------------\r\n",
    false,
};
