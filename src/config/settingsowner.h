#pragma once
// A component's own entries of the settings file: it puts them into what is saved and
// takes them back when the file is read, so the keys live with the feature they belong
// to. The window hands each owner its part of the file.
#include <QList>
#include <QString>
#include <QStringList>

#include <map>

#include "config/inifile.h"

// Keys for `count` rules saved in order on the keys first .. first+keyCount-1, passing over
// the keys in `kept` (entries written back as read) while enough keys remain after them.
template <typename Map>
QList<int> keysAround(int first, int keyCount, qsizetype count, const Map& kept)
{
    QList<int> keys;
    const int end = first + keyCount;
    int key = first;
    for (qsizetype i = 0; i < count && key < end; ++i, ++key) {
        while (kept.count(key) && end - key > count - i)
            ++key;
        keys << key;
    }
    return keys;
}

// An entry of a component's that could not be read: written back as the file had it
// until a rule needs its key.
struct UnreadableEntry {
    QString value;   // as the file had it after "N<key>=,"
    QString why;
};

// Keeps `e`, which could not be read for `why`, in `kept`; an entry with nothing in it is
// no rule and is forgotten.
inline void keepUnreadable(std::map<int, UnreadableEntry>& kept, const ini::Entry& e, const QString& why)
{
    if (e.value.isEmpty() || e.value == QLatin1String(","))
        kept.erase(e.key);
    else
        kept[e.key] = {e.value.startsWith(QLatin1Char(',')) ? e.value.mid(1) : e.value, why};
}

class SettingsOwner {
public:
    virtual ~SettingsOwner() = default;
    // Adds the component's entries, values as the file stores them (escaped where the
    // format escapes), to the settings about to be saved.
    virtual void saveSettings(std::map<int, QString>& settings) const = 0;
    // Takes one entry read from the file; false when the key is not the component's.
    virtual bool applySetting(const ini::Entry& entry) = 0;
    // The component's entries of the last read it could not use, each named with why
    // (said once at start-up); the component writes them back as they were.
    virtual QStringList unreadableEntries(bool english) const
    {
        (void)english;
        return {};
    }
};
