#pragma once
// The main window against a simulated STC15/IAP15 loader on a pty.
#include "IspWindowFixture.h"
#include "StcSim.h"

class StcWindowFixture : public IspWindowFixture<ispsim::StcSim> {
protected:
    QPushButton* startButton() const override { return form->programmer->stcStartButton; }
    QPushButton* stopButton() const override { return form->programmer->stcStopButton; }
    std::uint32_t imageAddress() const override { return 0; }

    void SetUp() override
    {
        IspWindowFixture::SetUp();
        form->programmer->showStcPage();
    }
};
