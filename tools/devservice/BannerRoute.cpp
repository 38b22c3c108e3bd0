/*
 * Serves banner pages, first from a configurable folder on disk and otherwise from four pages
 * built into the program. A file in the folder therefore overrides the built-in page of the same
 * name, and a name found in neither place gets a 404. Built-in pages have {base} replaced with the
 * address of the listener that was asked, while files from disk are sent byte for byte.
 */
#include "BannerRoute.h"

#include "ApiRoute.h"

#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {
// The lookup is case-sensitive and uses the last extension only: "a.min.js" is JavaScript, but
// "A.PNG" falls back to application/octet-stream.
std::string mimeType(const std::string &rel)
{
    static const std::map<std::string, std::string> types = {{".html", "text/html; charset=utf-8"},
                                                             {".htm", "text/html; charset=utf-8"},
                                                             {".css", "text/css; charset=utf-8"},
                                                             {".js", "text/javascript; charset=utf-8"},
                                                             {".json", "application/json"},
                                                             {".txt", "text/plain; charset=utf-8"},
                                                             {".png", "image/png"},
                                                             {".jpg", "image/jpeg"},
                                                             {".jpeg", "image/jpeg"},
                                                             {".gif", "image/gif"},
                                                             {".svg", "image/svg+xml"},
                                                             {".ico", "image/x-icon"}};
    const auto ext = std::filesystem::path(rel).extension().string();
    const auto it = types.find(ext);
    return it == types.end() ? std::string("application/octet-stream") : it->second;
}

std::string replaced(std::string s, const std::string &from, const std::string &to)
{
    for (auto pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
        s.replace(pos, from.size(), to);
    return s;
}

// Self-contained pages: no external resources, so a test never reaches out.
const char *kBanner = R"HTML(<!DOCTYPE html>
<html lang="ko"><head><meta charset="utf-8"><title>banner</title>
<style>
html,body{margin:0;height:100%;font-family:sans-serif}
.strip{display:flex;align-items:center;gap:24px;height:100%;min-height:60px;padding:0 24px;
 background:linear-gradient(90deg,#00c73c,#007e26);color:#fff}
.strip b{font-size:18px}.strip a{color:#fff;font-weight:bold}
</style></head>
<body><div class="strip">
<b>토르바네 다운로더</b>
<span>구매한 자료를 빠르고 안전하게 받으세요.</span>
<a id="info" href="{base}/clients/banner_info.html">안내 보기</a>
<a id="browser" href="toapp://goEvent:{base}/clients/update.html">브라우저에서 열기</a>
<a id="popup" href="#" onclick="window.open('{base}/clients/banner_popup.html');return false;">팝업</a>
</div></body></html>
)HTML";

// Reached from the banner's first link, and leads back to the banner through {base}, so both stay
// on the same listener.
const char *kInfo = R"HTML(<!DOCTYPE html>
<html lang="ko"><head><meta charset="utf-8"><title>info</title></head>
<body style="margin:0;background:#fff7d6;font-family:sans-serif;padding:12px">
이용 안내: 받은 파일은 다운로드 폴더에 자료 이름으로 저장됩니다.
<a href="{base}/clients/client_banner.html?torvaneApp=macdownloader">돌아가기</a>
</body></html>
)HTML";

// The banner opens this page with window.open; browsers generally let window.close work only in
// windows opened by a script.
const char *kPopup = R"HTML(<!DOCTYPE html>
<html lang="ko"><head><meta charset="utf-8"><title>popup</title></head>
<body style="margin:0;background:#223;color:#fff;font-family:sans-serif;padding:12px">
팝업 창입니다. <button id="close" onclick="window.close()">닫기</button>
</body></html>
)HTML";

const char *kUpdate = R"HTML(<!DOCTYPE html>
<html lang="ko"><head><meta charset="utf-8"><title>update</title></head>
<body style="font-family:sans-serif">최신 버전의 다운로더를 받을 수 있는 페이지입니다.</body></html>
)HTML";
}

// Returns false without touching the response, so that handle can still try the built-in pages.
bool BannerRoute::serveFile(const std::string &rel, httplib::Response &res)
{
    // With no folder configured, only built-in pages exist. A leading slash must be refused
    // because joining an absolute path to root would discard root, and an embedded NUL would cut
    // the name short at the system call.
    if (m_bannerDir.empty() || rel.empty() || rel.front() == '/' || rel.find('\0') != std::string::npos)
        return false;
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(fs::path(m_bannerDir), ec);
    if (ec)
        return false;
    // Resolves symbolic links and ".." in the part that exists and tolerates a missing rest, so a
    // missing file is normally turned down by the regular-file test below instead of here.
    const fs::path target = fs::weakly_canonical(root / fs::path(rel), ec);
    if (ec)
        return false;
    // Never outside the banner folder, whatever "..", symbolic links or encodings say.
    const auto mismatch = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
    // The comparison goes by path component and needs all of root to match. With root /a/ban, the
    // target /a/banner/x differs at "ban" against "banner" and is refused, where a plain string
    // prefix would have accepted it. Folders are refused as well.
    if (mismatch.first != root.end() || !fs::is_regular_file(target, ec))
        return false;
    std::ifstream in(target, std::ios::binary);
    if (!in)
        return false;
    // The whole file is held in memory before it is sent. An empty file still gives 200 with an
    // empty body.
    std::ostringstream body;
    body << in.rdbuf();
    res.status = 200;
    // The type follows the requested name, not the resolved target, so a symbolic link is served
    // under the extension of its own name.
    res.set_content(body.str(), mimeType(rel));
    return true;
}

void BannerRoute::handle(const httplib::Request &req, httplib::Response &res)
{
    // The capture holds the path below the route's prefix; when it is empty, neither lookup
    // matches and the answer is 404.
    const std::string rel = req.matches.size() > 1 ? std::string(req.matches[1]) : std::string();
    if (serveFile(rel, res))
        return;
    const char *page = nullptr;
    if (rel == "client_banner.html")
        page = kBanner;
    else if (rel == "banner_info.html")
        page = kInfo;
    else if (rel == "banner_popup.html")
        page = kPopup;
    else if (rel == "update.html")
        page = kUpdate;
    if (!page) {
        res.status = 404;
        res.set_content("no such page\n", "text/plain; charset=utf-8");
        return;
    }
    res.status = 200;
    // The banner has three {base} marks and the info page one; the popup and update pages have
    // none and pass through unchanged.
    res.set_content(replaced(page, "{base}", ApiRoute::baseUrl(req)), "text/html; charset=utf-8");
}
