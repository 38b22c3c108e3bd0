#pragma once
#include <QJsonObject>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

// One downloadable file of the catalogue. Its body is either a real file (path) or generated
// from seed and size; name is the stable last path component of its addresses.
struct CatalogFile
{
    std::string name;
    std::string listPath; // the file list's address after /files/; empty: the name
    std::string vfIdx;
    std::string vfTitle;
    std::string playGubun;
    std::string vfExt;
    std::uint64_t size = 0;
    std::uint64_t seed = 0;
    std::string path; // absolute; empty for generated content
    std::time_t mtime = 0;
    std::vector<std::string> faults; // fault command tails, applied at start
    QJsonObject record;              // fields merged over the generated record
};

struct CatalogPurchase
{
    std::string vmIdx;
    std::string vvIdx;
    std::string vvTitle;
    std::string cateName;
    std::string cateCode;
    std::string date;
    std::vector<CatalogFile> files;
};

struct AppVersion
{
    std::string version;
    std::string url; // "{base}" is replaced by the answering listener's base address
};

// The catalogue file: purchases with their files, and the update answer.
class Catalog
{
public:
    static std::optional<Catalog> load(const std::string &path, std::string &error);

    const CatalogPurchase *findPurchase(const std::string &vmIdx, const std::string &vvIdx) const;

    std::vector<CatalogPurchase> purchases;
    AppVersion appver;
    std::string directory; // folder holding the catalogue; its banner/ folder is served
};
