#pragma once
// The main window against a simulated STM32 boot loader on a pty.
#include <QFile>
#include <QTimer>

#include <memory>

#include "FormFixture.h"
#include "HexText.h"
#include "Stm32Sim.h"
#include "display/RxMemo.h"

class Stm32WindowFixture : public FormFixture {
protected:
    std::unique_ptr<ispsim::Stm32Sim> sim;

    void SetUp() override
    {
        FormFixture::SetUp();
        createForm();
        sim = std::make_unique<ispsim::Stm32Sim>();
        sim->start();
        form->ComComboBox1->setEditText(QString::fromStdString(sim->devicePath()));
        // Tests that do not wait for cannot-connect keep the 30 s limit out of their way.
        form->stm32Options.syncTickLimit = 100;
    }

    void TearDown() override
    {
        FormFixture::TearDown();
        sim.reset();
    }

    // Writes the HEX text of an image at the flash base into a file and names it in Edit2.
    QString useImage(const std::vector<std::uint8_t>& image, const QString& name = QStringLiteral("image.hex"))
    {
        return useHexText(ispsim::hexText(image, 0x08000000), name);
    }

    QString useHexText(const std::string& text, const QString& name = QStringLiteral("image.hex"))
    {
        const QString path = folder.filePath(name);
        QFile f(path);
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.data(), qint64(text.size()));
        f.close();
        form->Edit2->setText(path);
        return path;
    }

    // One run; afterwards the simulator has seen every byte the program wrote.
    isp::Outcome run()
    {
        form->isp255_stm32->click();
        const std::size_t before = sim->received().size();
        sim->waitUntil([&] { return sim->received().size() == before; }, 0);
        settle();
        return form->lastIspRun.outcome;
    }

    // Waits until the simulator has taken in everything on the line.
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
        QTimer::singleShot(ms, form.get(), [this] { form->BitBtn7->click(); });
    }

    QString memo() const { return form->Memo->toPlainText(); }

    // The flash the simulator holds, as far as the image goes.
    std::vector<std::uint8_t> flashStart(std::size_t n) const
    {
        auto f = sim->flash();
        f.resize(n);
        return f;
    }
};
