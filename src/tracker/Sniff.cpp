#include "Sniff.h"

#include <Node.h>

#include <QFile>
#include <QMimeDatabase>
#include <QMimeType>

std::string sniff_type(const std::string& path)
{
    QMimeDatabase db;
    QString file = QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
    QMimeType type = db.mimeTypeForFile(file, QMimeDatabase::MatchContent);
    // Content that says nothing: the name is all there is to go by.
    if (!type.isValid() || type.isDefault())
        type = db.mimeTypeForFile(file, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return {};
    QString name = type.name();
    if (name == "audio/mpeg" || type.inherits("audio/mpeg"))
        name = "audio/x-mpeg";
    return name.toStdString();
}

// The sniffed type, stored on the open node with its NUL, as the kits store
// MIME strings.
static bool store_sniffed(BNode& node, const std::string& path)
{
    std::string type = sniff_type(path);
    if (type.empty())
        return false;
    return node.WriteAttr("BEOS:TYPE", B_MIME_STRING_TYPE, 0, type.c_str(), type.size() + 1) ==
           static_cast<ssize_t>(type.size() + 1);
}

bool ensure_type(const std::string& path)
{
    BNode node(path.c_str());
    if (node.InitCheck() != B_OK)
        return false;
    attr_info info;
    if (node.GetAttrInfo("BEOS:TYPE", &info) == B_OK)
        return true;
    return store_sniffed(node, path);
}

bool give_type(const std::string& path)
{
    BNode node(path.c_str());
    return node.InitCheck() == B_OK && store_sniffed(node, path);
}
