#pragma once
// The main window against a simulated boot loader on a pty: what the STM32 and STC
// window tests share. A target's fixture names its page's buttons and the HEX address.
#include <QFile>
#include <QPushButton>
#include <QTimer>

#include <memory>

#include "FormFixture.h"
#include "HexText.h"
#include "display/RxMemo.h"
#include "isp/ProgrammerPages.h"

template <typename Sim> class IspWindowFixture : public FormFixture {
protected:
    std::unique_ptr<Sim> sim;

    // The page's start and stop buttons, and where the target's images begin.
    virtual QPushButton* startButton() const = 0;
    virtual QPushButton* stopButton() const = 0;
    virtual std::uint32_t imageAddress() const = 0;

    void SetUp() override
    {
        FormFixture::SetUp();
        createForm();
        sim = std::make_unique<Sim>();
        sim->start();
        form->port->portList->setEditText(QString::fromStdString(sim->devicePath()));
    }

    void TearDown() override
    {
        FormFixture::TearDown();
        sim.reset();
    }

    // Writes the HEX text of an image at the target's address into a file and names it
    // in Edit2.
    QString useImage(const std::vector<std::uint8_t>& image, const QString& name = QStringLiteral("image.hex"))
    {
        return useHexText(ispsim::hexText(image, imageAddress()), name);
    }

    QString useHexText(const std::string& text, const QString& name = QStringLiteral("image.hex"))
    {
        const QString path = folder.filePath(name);
        QFile f(path);
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.data(), qint64(text.size()));
        f.close();
        form->fileSend->pathEdit->setText(path);
        return path;
    }

    // One run; afterwards the simulator has seen every byte the program wrote.
    isp::Outcome run()
    {
        startButton()->click();
        settle();
        return form->programmer->lastRun.outcome;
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
        QTimer::singleShot(ms, form.get(), [this] { stopButton()->click(); });
    }

    QString memo() const { return form->receive->receiveBox->toPlainText(); }
};
