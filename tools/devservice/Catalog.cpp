#include "Catalog.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <filesystem>
#include <set>
#include <sys/stat.h>

namespace {
constexpr std::time_t kDefaultMtime = 1704067200; // 2024-01-01 00:00:00 UTC: stable across restarts
// 2^53: up to this value a double holds each whole number exactly. Larger numbers must be written
// as digits in a text.
constexpr double kMaxExactDouble = 9007199254740992.0;

// The allowed set has no slash, so a name stays a single path component, and the ban on a leading
// dot also rules out "." and "..".
bool safeName(const std::string &name)
{
    if (name.empty() || name.size() > 200 || name.front() == '.')
        return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'
            || c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

std::optional<std::uint64_t> readUnsigned(const QJsonValue &v)
{
    if (v.isDouble()) {
        const double d = v.toDouble();
        // The range tests run before the cast, because converting a negative or too large double
        // to an unsigned integer is undefined. The round trip then rejects fractions: 1.5 becomes
        // 1, which differs.
        if (d < 0 || d > kMaxExactDouble || d != static_cast<double>(static_cast<std::uint64_t>(d)))
            return std::nullopt;
        return static_cast<std::uint64_t>(d);
    }
    if (v.isString()) {
        bool ok = false;
        const qulonglong n = v.toString().toULongLong(&ok, 10);
        if (!ok)
            return std::nullopt;
        return n;
    }
    return std::nullopt;
}

// A value of another type counts as absent. An unquoted vm_idx of 12 therefore reads as empty, and
// load refuses the purchase.
std::string text(const QJsonObject &o, const char *key, const std::string &fallback = {})
{
    const QJsonValue v = o.value(QLatin1StringView(key));
    return v.isString() ? v.toString().toStdString() : fallback;
}

// The seed depends on the name alone, so a generated file without its own seed keeps the same
// bytes across restarts, and renaming it changes them.
std::uint64_t nameSeed(const std::string &name)
{
    std::uint64_t h = 1469598103934665603ULL; // FNV-1a
    for (unsigned char c : name) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}
}

std::optional<Catalog> Catalog::load(const std::string &path, std::string &error)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) {
        error = "cannot read catalogue " + path;
        return std::nullopt;
    }
    QJsonParseError perr;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &perr);
    if (perr.error != QJsonParseError::NoError || !doc.isObject()) {
        error = "catalogue " + path + " is not a JSON object: " + perr.errorString().toStdString() + " at offset "
            + std::to_string(perr.offset);
        return std::nullopt;
    }
    Catalog cat;
    cat.directory = std::filesystem::absolute(std::filesystem::path(path)).parent_path().string();
    const QJsonObject root = doc.object();

    std::set<std::string> names;
    std::set<std::pair<std::string, std::string>> purchaseKeys;
    const QJsonArray purchases = root.value(u"purchases").toArray();
    for (qsizetype pi = 0; pi < purchases.size(); ++pi) {
        const std::string where = "purchases[" + std::to_string(pi) + "]";
        const QJsonObject po = purchases.at(pi).toObject();
        CatalogPurchase p;
        p.vmIdx = text(po, "vm_idx");
        p.vvIdx = text(po, "vv_idx");
        p.vvTitle = text(po, "vv_title");
        p.cateName = text(po, "cate_name");
        p.cateCode = text(po, "cate_code");
        p.date = text(po, "date", "2024-01-01 00:00:00");
        if (p.vmIdx.empty() || p.vvIdx.empty()) {
            error = where + ": vm_idx and vv_idx must be non-empty texts";
            return std::nullopt;
        }
        if (!purchaseKeys.insert({p.vmIdx, p.vvIdx}).second) {
            error = where + ": duplicate purchase " + p.vmIdx + "/" + p.vvIdx;
            return std::nullopt;
        }
        std::set<std::string> fileIds;
        const QJsonArray files = po.value(u"files").toArray();
        for (qsizetype fi = 0; fi < files.size(); ++fi) {
            const std::string fwhere = where + ".files[" + std::to_string(fi) + "]";
            const QJsonObject fo = files.at(fi).toObject();
            CatalogFile file;
            file.name = text(fo, "name");
            file.vfIdx = text(fo, "vf_idx");
            file.vfTitle = text(fo, "vf_title", file.name);
            file.playGubun = text(fo, "play_gubun", "1");
            if (!safeName(file.name)) {
                error = fwhere + ": name must be 1-200 characters of A-Z a-z 0-9 . _ - and not start with '.'";
                return std::nullopt;
            }
            if (!names.insert(file.name).second) {
                error = fwhere + ": duplicate file name " + file.name;
                return std::nullopt;
            }
            if (file.vfIdx.empty() || !fileIds.insert(file.vfIdx).second) {
                error = fwhere + ": vf_idx must be a non-empty text, unique in its purchase";
                return std::nullopt;
            }
            // Folders before a name, so that two files' list addresses can end in the same name.
            file.listPath = text(fo, "list_path");
            if (!file.listPath.empty()) {
                std::string rest = file.listPath;
                bool ok = rest.size() <= 400 && rest.back() != '/';
                for (std::size_t start = 0; ok && start <= rest.size();) {
                    const std::size_t slash = std::min(rest.find('/', start), rest.size());
                    ok = safeName(rest.substr(start, slash - start));
                    start = slash + 1;
                }
                if (!ok) {
                    error = fwhere + ": list_path must be names as for name, joined by '/'";
                    return std::nullopt;
                }
            }
            const auto dot = file.name.rfind('.');
            file.vfExt = text(fo, "vf_ext", dot == std::string::npos ? std::string() : file.name.substr(dot + 1));
            file.mtime = static_cast<std::time_t>(readUnsigned(fo.value(u"mtime")).value_or(kDefaultMtime));
            file.record = fo.value(u"record").toObject();
            const QJsonArray faults = fo.value(u"faults").toArray();
            for (const auto &fv : faults)
                file.faults.push_back(fv.toString().toStdString());

            const std::string rel = text(fo, "path");
            if (!rel.empty()) {
                std::filesystem::path p2(rel);
                if (p2.is_relative())
                    p2 = std::filesystem::path(cat.directory) / p2;
                struct stat st
                {
                };
                if (::stat(p2.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
                    error = fwhere + ": path " + p2.string() + " is not a readable regular file";
                    return std::nullopt;
                }
                file.path = p2.string();
                file.size = static_cast<std::uint64_t>(st.st_size);
                file.mtime = st.st_mtime;
                file.seed = nameSeed(file.name);
            } else {
                const auto size = readUnsigned(fo.value(u"size"));
                if (!size) {
                    error = fwhere + ": size must be a whole number of bytes (number or digits)";
                    return std::nullopt;
                }
                file.size = *size;
                if (fo.contains(u"seed")) {
                    const auto seed = readUnsigned(fo.value(u"seed"));
                    if (!seed) {
                        error = fwhere + ": seed must be a whole number (digits in a text for values over 2^53)";
                        return std::nullopt;
                    }
                    file.seed = *seed;
                } else {
                    file.seed = nameSeed(file.name);
                }
            }
            p.files.push_back(std::move(file));
        }
        cat.purchases.push_back(std::move(p));
    }
    const QJsonObject av = root.value(u"appver").toObject();
    cat.appver.version = text(av, "macdownload_ver", "105");
    cat.appver.url = text(av, "macdownload_url", "{base}/clients/update.html");
    return cat;
}

// Returns null when no purchase matches both ids. The pointer leads into purchases, so it holds
// only while that vector is left unchanged.
const CatalogPurchase *Catalog::findPurchase(const std::string &vmIdx, const std::string &vvIdx) const
{
    for (const auto &p : purchases) {
        if (p.vmIdx == vmIdx && p.vvIdx == vvIdx)
            return &p;
    }
    return nullptr;
}
