#pragma once
// The main window against a simulated STC15/IAP15 loader on a pty.
#include <QFile>
#include <QTimer>

#include <memory>

#include "FormFixture.h"
#include "HexText.h"
#include "StcSim.h"
#include "display/RxMemo.h"

class StcWindowFixture : public FormFixture {
protected:
    std::unique_ptr<ispsim::StcSim> sim;

    void SetUp() override
    {
        FormFixture::SetUp();
        createForm();
        sim = std::make_unique<ispsim::StcSim>();
        sim->start();
        form->ComComboBox1->setEditText(QString::fromStdString(sim->devicePath()));
        form->STC15ISPClick();
    }

    void TearDown() override
    {
        FormFixture::TearDown();
        sim.reset();
    }

    // Writes the HEX text of an image at address 0 into a file and names it in Edit2.
    QString useImage(const std::vector<std::uint8_t>& image)
    {
        return useHexText(ispsim::hexText(image, 0));
    }

    QString useHexText(const std::string& text)
    {
        const QString path = folder.filePath(QStringLiteral("stc.hex"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.data(), qint64(text.size()));
        f.close();
        form->Edit2->setText(path);
        return path;
    }

    // One run; afterwards the simulator has taken in every byte the program wrote.
    isp::Outcome run()
    {
        form->isp_stc->click();
        settle();
        return form->lastIspRun.outcome;
    }

    void settle()
    {
        std::size_t last = sim->received().size();
        for (int i = 0; i < 50; ++i) {
            pump(5);
            const std::size_t now = sim->received().size();
            if (now == last && i > 2)
                break;
            last = now;
        }
    }

    // Presses the page's stop button after ms, from inside the run's waits.
    void stopAfter(int ms)
    {
        QTimer::singleShot(ms, form.get(), [this] { form->BitBtn6->click(); });
    }

    QString memo() const { return form->Memo->toPlainText(); }
};
