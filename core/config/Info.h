#pragma once

#include <QJsonObject>
#include <QString>

namespace VorlaCore {

// The information keys compiled into the program (resources/Info.json, written by CMake).
class Info {
public:
    // Read once; an unreadable resource reads as an empty dictionary.
    static const QJsonObject& dictionary();
    // Reads an information file. A file that cannot be read or is not a JSON object reads
    // as an empty dictionary, with a warning that names the file.
    static QJsonObject read(const QString& fileName);

    // The value of `key` when it is present and a string, else `fallback`.
    static QString string(const QJsonObject& info, QStringView key, const QString& fallback);
    static QString string(QStringView key, const QString& fallback)
    {
        return string(dictionary(), key, fallback);
    }
};

} // namespace VorlaCore
