/*
 * Names a file's type by its content first and by its name second, returning an empty string when
 * neither tells.
 */
#include "MimeSniff.h"

#include <QFile>
#include <QMimeDatabase>
#include <QMimeType>
#include <cstring>

std::string sniff_mime_type(const char* path)
{
    QMimeDatabase db;
    QString file = QFile::decodeName(QByteArray(path, static_cast<qsizetype>(strlen(path))));
    QMimeType type = db.mimeTypeForFile(file, QMimeDatabase::MatchContent);
    // Content that says nothing: the name is all there is to go by.
    if (!type.isValid() || type.isDefault())
        type = db.mimeTypeForFile(file, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return {};
    QString name = type.name();
    // MPEG audio and the types derived from it all come back under one name, audio/x-mpeg.
    if (name == "audio/mpeg" || type.inherits("audio/mpeg"))
        name = "audio/x-mpeg";
    return name.toStdString();
}
