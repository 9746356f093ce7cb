#pragma once
// The interface language: Chinese (the default) or English. The window's "English" box
// sets it; components ask it for the language of their messages, and whoever shows
// captions follows `changed`.
#include <QObject>
#include <QString>

class Language : public QObject {
    Q_OBJECT

public:
    explicit Language(QObject* parent = nullptr) : QObject(parent) {}

    bool english() const { return english_; }
    // The text (UTF-8) in the interface language.
    QString pick(const char* english, const char* chinese) const
    {
        return QString::fromUtf8(english_ ? english : chinese);
    }
    // Emits changed when the language is a different one.
    void setEnglish(bool english);

signals:
    void changed(bool english);

private:
    bool english_ = false;
};
