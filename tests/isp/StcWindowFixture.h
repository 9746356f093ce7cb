#pragma once
// The main window against a simulated STC15/IAP15 loader on a pty.
#include "IspWindowFixture.h"
#include "StcSim.h"

class StcWindowFixture : public IspWindowFixture<ispsim::StcSim> {
protected:
    QPushButton* startButton() const override { return form->isp_stc; }
    QPushButton* stopButton() const override { return form->BitBtn6; }
    std::uint32_t imageAddress() const override { return 0; }

    void SetUp() override
    {
        IspWindowFixture::SetUp();
        form->STC15ISPClick();
    }
};
