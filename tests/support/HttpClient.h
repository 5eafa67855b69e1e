#pragma once

#include <map>
#include <string>
#include <vector>

// One request made with libcurl, for tests of the web page: what was sent is sent as it is
// (paths with "../" included), nothing is followed or remembered between requests.
struct HttpCall {
    std::string method = "GET";
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    std::string body;
    std::string caFile;  // the server's certificate, trusted alone; empty trusts nothing extra
    std::string user;    // Basic credentials when not empty
    std::string password;
    long timeoutSeconds = 30;
};

struct HttpAnswer {
    int status = 0;                                   // 0 when no HTTP answer came
    std::string error;                                // libcurl's words when the transfer failed
    std::multimap<std::string, std::string> headers;  // names in lower case
    std::string body;

    std::string Header(const std::string& lowerName) const;
    // The value of a cookie the answer sets ("name=value; ..." up to the first ';').
    std::string SetCookie(const std::string& name) const;
};

HttpAnswer Call(const HttpCall& call);
