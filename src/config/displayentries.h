#pragma once
// The receive display's entries of the settings file (1059, 1064..1067, 1088..1090 and
// the text encoding), kept with the settings file until the receive display keeps them
// itself. The members reach the window's display controls and state.
#include <QString>

#include <functional>
#include <map>
#include <optional>

#include "config/SettingsFile.h"

class QAction;
class QCheckBox;
class QLineEdit;
class RxMemo;

class DisplayEntries : public SettingsOwner {
public:
    enum TextEncoding { EncodingGBK = 0, EncodingUTF8 = 1 };   // as the window's

    DisplayEntries(const int& textEncoding, const std::optional<SettingsFile::SettingsBeforeRun>& settingsBeforeRun)
        : textEncoding(textEncoding), settingsBeforeRun(settingsBeforeRun)
    {
    }

    QCheckBox* CheckBox5 = nullptr;
    QCheckBox* timeoutCRLF = nullptr;
    QLineEdit* timeoutText = nullptr;
    RxMemo* Memo = nullptr;
    QAction *N200K = nullptr, *N500K = nullptr, *N1M = nullptr, *N2M = nullptr, *N5M = nullptr;
    std::function<qint32()> chosenDisplayLimit;
    std::function<void(QAction*, qint32)> selectDisplayLimit;
    std::function<void(int)> setTextEncoding;
    const int& textEncoding;
    const std::optional<SettingsFile::SettingsBeforeRun>& settingsBeforeRun;

    void saveSettings(std::map<int, QString>& settings) const override;
    bool applySetting(const ini::Entry& entry) override;

private:
    void applyConfigSetting(int key, const QString& value, const QString& firstField);
};
