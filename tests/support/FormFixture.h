#pragma once
// A main window built in a fresh temporary program folder, with recorded dialogs.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

#include "PtyPair.h"
#include "RecordingDialogs.h"
#include "app/TForm1.h"
#include "display/ReceiveView.h"
#include "display/RxMemo.h"
#include "transmit/FileSend.h"
#include "transmit/SendPanel.h"

class FormFixture : public ::testing::Test {
protected:
    QTemporaryDir folder;      // stands for the program folder
    RecordingDialogs dialogs;
    RecordingUrlOpener urls;
    std::unique_ptr<TForm1> form;

    // Builds the window; write files into folder.path() first to test start-up with them.
    void createForm();
    void SetUp() override;
    void TearDown() override;

    // Processes events until pred() holds or timeoutMs passes; returns pred().
    static bool waitFor(const std::function<bool()>& pred, int timeoutMs = 3000);
    // Processes events for ms milliseconds.
    static void pump(int ms);
};

// The window with a socat pty pair whose device path is typed into the port list
// (the port is not opened).
class PtyFormFixture : public FormFixture {
protected:
    std::unique_ptr<PtyPair> pty;
    void SetUp() override;
};
