#pragma once
#include <QJsonObject>

#include <string>

namespace httplib {
struct Request;
struct Response;
}
class ServiceState;
struct ApiFault;
struct CatalogFile;
struct CatalogPurchase;

// GET /qelmo/native/<script>.php: the signed API with its JSON envelope, and the API faults.
class ApiRoute
{
public:
    explicit ApiRoute(ServiceState &state)
        : m_state(state)
    {
    }
    void handle(const httplib::Request &req, httplib::Response &res);

    // https://127.0.0.1:<port> of the listener that took the request.
    static std::string baseUrl(const httplib::Request &req);

private:
    void answerFault(const std::string &script, const ApiFault &fault, const httplib::Request &req,
                     httplib::Response &res);
    void answerNormally(const std::string &script, const httplib::Request &req, httplib::Response &res);
    QJsonObject fileRecord(const CatalogPurchase &p, const CatalogFile &f, const std::string &url);

    ServiceState &m_state;
};
