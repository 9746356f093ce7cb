#pragma once
// The main window's own entries of the settings file: its bounds (1082..1085), the
// width of the right-hand panel (1086) and the interface language (1100).
#include <QObject>

#include "config/settingsowner.h"

class QCheckBox;
class QWidget;

class WindowSettings : public QObject, public SettingsOwner {
public:
    // rightPanel: the panel "扩展" shows; englishBox: the "English" box.
    WindowSettings(QWidget* window, QWidget* rightPanel, QCheckBox* englishBox);

    // Width of the right-hand panel as saved: its width while shown, else the last width
    // it had when shown (or read from the file), the design width at first.
    int rightPanelWidth() const;
    // Widths come before the rest of a file: the multi-string rows are built with them.
    void applyPanelWidth(const ini::Text& text);

    void saveSettings(std::map<int, QString>& settings) const override;
    bool applySetting(const ini::Entry& entry) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyBounds(int key, const QString& value);

    QWidget* window_;
    QWidget* rightPanel_;
    QCheckBox* englishBox_;
    int rightPanelWidth_ = 418;
};
