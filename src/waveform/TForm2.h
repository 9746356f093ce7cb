#pragma once
// The waveform window: plots received bytes.
#include <QWidget>

class TForm1;

class TForm2 : public QWidget {
    Q_OBJECT

public:
    explicit TForm2(TForm1* form1, QWidget* parent = nullptr);

    // Draws the current page of the received bytes.
    void BitBtn1Click();

private:
    TForm1* form1_;
};
