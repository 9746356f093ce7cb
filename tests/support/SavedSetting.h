#pragma once
// The value of a setting line "N<key>=,<value>" in a saved settings file, raw.
#include <QByteArray>
#include <QFile>
#include <QString>

inline QByteArray savedSetting(const QString& path, const QByteArray& key)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<no file>";
    const QByteArray all = f.readAll();
    const QByteArray tag = "\r\nN" + key + "=,";
    const qsizetype at = all.indexOf(tag);
    if (at < 0)
        return "<no entry>";
    const qsizetype from = at + tag.size();
    return all.mid(from, all.indexOf("\r\n", from) - from);
}
