#pragma once
#include <string>

namespace httplib {
struct Request;
struct Response;
}

// The banner pages: files of the banner/ folder beside the catalogue, under /clients/ and
// /banner/, with built-in pages for client_banner.html and the update page when absent.
class BannerRoute
{
public:
    explicit BannerRoute(std::string bannerDir)
        : m_bannerDir(std::move(bannerDir))
    {
    }
    void handle(const httplib::Request &req, httplib::Response &res);

private:
    bool serveFile(const std::string &rel, httplib::Response &res);
    std::string m_bannerDir;
};
