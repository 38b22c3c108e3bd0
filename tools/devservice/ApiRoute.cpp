/*
 * Answers requests for the signed API: a fault waiting for the script in ServiceState decides the
 * reply first, otherwise the normal path checks signature, parameters and purchase in that order.
 * A stalled request rejoins the normal path once its fault ends. Replies on the normal path are a
 * JSON envelope of code, msg and data, and the file records inside it carry URLs that lead back to
 * the listener that took the request. ServiceState supplies the faults, catalogue, signing key,
 * file sizes and tokens.
 */
#include "ApiRoute.h"

#include "RequestLog.h"
#include "ServiceState.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <httplib.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {
constexpr const char *kJson = "application/json; charset=utf-8";
constexpr std::uint64_t kHugeBody = 1ULL << 30; // "huge": 1 GiB of message text
constexpr auto kStallLimit = std::chrono::minutes(10);

QString q(const std::string &s)
{
    return QString::fromStdString(s);
}

std::string compact(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

// Leaves out data because its shape differs: callers add an object for the version answer and an
// array elsewhere.
QJsonObject envelope(const std::string &code, const std::string &msg)
{
    QJsonObject o;
    o.insert(u"code", q(code));
    o.insert(u"msg", q(msg));
    return o;
}

void answer(httplib::Response &res, const QJsonObject &o, int status = 200)
{
    res.status = status;
    res.set_content(compact(o), kJson);
}

// A refusal travels as HTTP 200; only the code in the envelope tells the client that it failed.
// The empty data array keeps the shape of a successful list.
void refuse(httplib::Response &res, const std::string &code, const std::string &msg)
{
    QJsonObject o = envelope(code, msg);
    o.insert(u"data", QJsonArray());
    answer(res, o);
}

// The digest comes out as 32 lowercase hex digits, so a signature compared with it must be
// lowercase too.
std::string md5Hex(const std::string &s)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(s), QCryptographicHash::Md5).toHex().toStdString();
}

// An empty string counts as not numeric, and only ASCII 0 to 9 pass, whatever the locale.
bool allDigits(const std::string &s)
{
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
    }
    return !s.empty();
}

// The search resumes behind the inserted text, so a replacement that itself contains the pattern
// is not expanded again: "a" to "aa" turns "ba" into "baa" and stops. The pattern must not be
// empty, since an empty one matches at every position.
std::string replaced(std::string s, const std::string &from, const std::string &to)
{
    for (auto pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
        s.replace(pos, from.size(), to);
    return s;
}
}

// The scheme follows the connection, so a plain listener gives http, and the port is the local one
// of this request. Links built from it therefore return to the same listener.
std::string ApiRoute::baseUrl(const httplib::Request &req)
{
    return std::string(req.ssl ? "https" : "http") + "://127.0.0.1:" + std::to_string(req.local_port);
}

void ApiRoute::handle(const httplib::Request &req, httplib::Response &res)
{
    // Group 1 of the route's pattern holds the script name. Without a capture group the name is
    // empty, which the normal path answers with 404.
    const std::string script = req.matches.size() > 1 ? std::string(req.matches[1]) : std::string();
    if (auto fault = m_state.takeApiFault(script)) {
        answerFault(script, *fault, req, res);
        return;
    }
    answerNormally(script, req, res);
}

void ApiRoute::answerFault(const std::string &script, const ApiFault &fault, const httplib::Request &req,
                           httplib::Response &res)
{
    switch (fault.mode) {
    case ApiFault::Mode::Status500: {
        QJsonObject o = envelope("500", "internal server error");
        o.insert(u"data", QJsonArray());
        return answer(res, o, 500);
    }
    case ApiFault::Mode::Array:
        return res.set_content("[]", kJson);
    // Here code is the JSON number 0, where the other envelopes carry a string such as "000".
    case ApiFault::Mode::NumberCode: {
        QJsonObject o;
        o.insert(u"code", 0);
        o.insert(u"msg", u"숫자로 된 결과 코드"_s);
        o.insert(u"data", QJsonArray());
        return answer(res, o);
    }
    // The text breaks off after a key, so a JSON parser fails although the start looks like a
    // success.
    case ApiFault::Mode::Malformed:
        return res.set_content(R"({"code":"000","msg":"broken","data":[{"vf_idx":)", kJson);
    case ApiFault::Mode::NonObject:
        return res.set_content("42", kJson);
    case ApiFault::Mode::Redirect:
        res.status = 302;
        // The request target keeps its path and query, so the redirected request still carries its
        // signature and parameters.
        res.set_header("Location", fault.target + req.target);
        return res.set_content("moved\n", "text/plain");
    // Built by hand rather than with envelope(), because an empty fault message must leave the msg
    // key out altogether instead of sending "".
    case ApiFault::Mode::Code: {
        QJsonObject o;
        o.insert(u"code", q(fault.code));
        if (!fault.msg.empty())
            o.insert(u"msg", q(fault.msg));
        o.insert(u"data", QJsonArray());
        return answer(res, o);
    }
    case ApiFault::Mode::Stall: {
        // No byte of an answer until the fault is cleared; then the normal answer.
        ServiceState &state = m_state;
        const auto deadline = std::chrono::steady_clock::now() + kStallLimit;
        // Until "api <script> clear"; a lasting stall also ends when another mode replaces it.
        const bool running = state.waitWhile(
            [&] {
                // The wait lasts while the script's clear count equals the one stored in the
                // fault. A one-time fault relies on that count alone; a lasting one must also
                // still be set as a stall.
                return state.apiClearsLocked(script) == fault.clears
                    && (fault.once || state.hasApiFaultLocked(script, ApiFault::Mode::Stall));
            },
            deadline);
        if (!running || std::chrono::steady_clock::now() >= deadline) {
            res.status = 503;
            return res.set_content("stalled", "text/plain");
        }
        // Goes straight to the normal answer instead of back through handle(), so this request
        // does not take a second fault.
        return answerNormally(script, req, res);
    }
    case ApiFault::Mode::Huge: {
        // The provider runs after this method has returned, so the log is shared by both lambdas
        // and the state is captured by reference instead of through this. The state must outlive
        // the response.
        auto log = std::make_shared<RequestLog>(req);
        log->setStatus(200);
        res.status = 200;
        ServiceState &state = m_state;
        res.set_chunked_content_provider(
            kJson,
            [log, &state](size_t offset, httplib::DataSink &sink) {
                static const std::string head = R"({"code":"000","msg":")";
                static const std::string tail = R"(","data":[]})";
                static const std::string filler(64 * 1024, 'x');
                if (state.stopping())
                    return false;
                // The offset alone selects the part to send. The head is 21 bytes, so filler
                // covers offsets 21 up to 1073741845, which is 16384 pieces of 64 KiB, and the
                // tail follows there.
                if (offset == 0) {
                    log->addSent(head.size());
                    return sink.write(head.data(), head.size());
                }
                if (offset >= head.size() + kHugeBody) {
                    sink.write(tail.data(), tail.size());
                    log->addSent(tail.size());
                    sink.done();
                    return true;
                }
                const size_t n = static_cast<size_t>(
                    std::min<std::uint64_t>(filler.size(), head.size() + kHugeBody - offset));
                if (!sink.write(filler.data(), n))
                    return false;
                log->addSent(n);
                return true;
            },
            [log](bool) { log->print(); });
        return;
    }
    }
}

QJsonObject ApiRoute::fileRecord(const CatalogPurchase &p, const CatalogFile &f, const std::string &url)
{
    // The size is asked from the state by file name at the time of the request, and goes out as a
    // string in both size fields.
    const QString size = QString::number(m_state.currentSize(f.name));
    QJsonObject o;
    o.insert(u"vv_idx", q(p.vvIdx));
    o.insert(u"vv_title", q(p.vvTitle));
    o.insert(u"vf_title", q(f.vfTitle));
    o.insert(u"vm_idx", q(p.vmIdx));
    o.insert(u"vf_idx", q(f.vfIdx));
    o.insert(u"vf_url", q(url));
    o.insert(u"vf_thumb", QString());
    o.insert(u"vf_size", size);
    o.insert(u"vf_size_ori", size);
    o.insert(u"cate_name", q(p.cateName));
    o.insert(u"cate_code", q(p.cateCode));
    o.insert(u"vf_ext", q(f.vfExt));
    o.insert(u"drm_yn", u"n"_s);
    for (const char16_t *key : {u"btn_sd_play", u"btn_sd_down", u"vf_sd_url", u"btn_hd_play", u"btn_hd_down",
                                u"vf_hd_url", u"vf_sd_size", u"vf_hd_size"})
        o.insert(QStringView(key), QString());
    o.insert(u"play_gubun", q(f.playGubun));
    o.insert(u"date", q(p.date));
    // Must stay last: insert() replaces an existing key, so a catalogue entry's own record can
    // override any field set above, including vf_url.
    for (auto it = f.record.begin(); it != f.record.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

void ApiRoute::answerNormally(const std::string &script, const httplib::Request &req, httplib::Response &res)
{
    const bool known = script == "buy_filelist_mac.php" || script == "buy_action_mac.php" || script == "appver.php";
    if (!known) {
        QJsonObject o = envelope("404", "지원하지 않는 요청입니다.");
        o.insert(u"data", QJsonArray());
        return answer(res, o, 404);
    }

    // The version question carries no member data: an unsigned one (no vSt, no vMd at all) is
    // answered, so that a client asking before its common parameters are set still learns it.
    const bool hasSt = req.has_param("vSt"), hasMd = req.has_param("vMd");
    // Only a version request with both parameters absent skips the check. If just one is present,
    // even an empty one, the request is refused with 901.
    if (!(script == "appver.php" && !hasSt && !hasMd)) {
        if (!hasSt || !hasMd)
            return refuse(res, "901", "요청 서명이 없습니다.");
        const std::string st = req.get_param_value("vSt");
        // vMd must be the MD5 of the signing key directly followed by vSt. Length and digits are
        // tested first, so a vSt of 13 digits is refused before anything is hashed.
        if (st.size() != 14 || !allDigits(st) || req.get_param_value("vMd") != md5Hex(m_state.signingKey() + st))
            return refuse(res, "901", "요청 서명이 올바르지 않습니다.");
    }

    const std::string base = baseUrl(req);
    if (script == "appver.php") {
        const AppVersion v = m_state.appVersion();
        QJsonObject data;
        data.insert(u"macdownload_ver", q(v.version));
        // A configured URL may contain {base}, which becomes the address of this listener; a URL
        // without it passes unchanged.
        data.insert(u"macdownload_url", q(replaced(v.url, "{base}", base)));
        QJsonObject o = envelope("000", "");
        o.insert(u"data", data);
        return answer(res, o);
    }

    const std::string vm = req.get_param_value("vm_idx"), vv = req.get_param_value("vv_idx");
    if (vm.empty() || vv.empty())
        return refuse(res, "902", "필수 항목(vm_idx, vv_idx)이 없습니다.");
    const CatalogPurchase *p = m_state.catalog().findPurchase(vm, vv);
    if (!p)
        return refuse(res, "903", "구매 내역을 찾을 수 없습니다.");

    QJsonArray data;
    // List URLs have the form /files/<path>, with the file name standing in when listPath is
    // empty. The action branch instead puts a token in front of the name: /files/<token>/<name>.
    if (script == "buy_filelist_mac.php") {
        // limit/offset are read by the real service as a page; every file of a purchase fits.
        for (const CatalogFile &f : p->files)
            data.append(fileRecord(*p, f, base + "/files/" + (f.listPath.empty() ? f.name : f.listPath)));
    } else {
        const std::string vf = req.get_param_value("vf_idx"), gubun = req.get_param_value("play_gubun");
        // play_gubun only has to be present. An empty value gets past this test and is then
        // compared with the file's own, giving 905 if they differ.
        if (vf.empty() || !req.has_param("play_gubun"))
            return refuse(res, "902", "필수 항목(vf_idx, play_gubun)이 없습니다.");
        const CatalogFile *file = nullptr;
        // The loop runs to the end, so if two files share a vf_idx the later one is used.
        for (const CatalogFile &f : p->files) {
            if (f.vfIdx == vf)
                file = &f;
        }
        if (!file)
            return refuse(res, "904", "파일을 찾을 수 없습니다.");
        if (file->playGubun != gubun)
            return refuse(res, "905", "재생 구분이 올바르지 않습니다.");
        // The token is issued after the last check, so a refused request creates none.
        const std::string token = m_state.issueToken(file->name);
        data.append(fileRecord(*p, *file, base + "/files/" + token + "/" + file->name));
    }
    QJsonObject o = envelope("000", "");
    o.insert(u"data", data);
    answer(res, o);
}
