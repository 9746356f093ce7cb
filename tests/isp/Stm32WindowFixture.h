#pragma once
// The main window against a simulated STM32 boot loader on a pty.
#include "IspWindowFixture.h"
#include "Stm32Sim.h"

class Stm32WindowFixture : public IspWindowFixture<ispsim::Stm32Sim> {
protected:
    QPushButton* startButton() const override { return form->programmer->stm32StartButton; }
    QPushButton* stopButton() const override { return form->programmer->stm32StopButton; }
    std::uint32_t imageAddress() const override { return 0x08000000; }

    void SetUp() override
    {
        IspWindowFixture::SetUp();
        // Tests that do not wait for cannot-connect keep the 30 s limit out of their way.
        form->programmer->stm32Options.syncTickLimit = 100;
    }

    // The flash the simulator holds, as far as the image goes.
    std::vector<std::uint8_t> flashStart(std::size_t n) const
    {
        auto f = sim->flash();
        f.resize(n);
        return f;
    }
};
