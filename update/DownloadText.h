#pragma once

#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>

// DownloadText's status when no response could be had (no network, refused, timed out, a body
// too large, a redirect that is not followed).
inline constexpr uint32_t kNoResponse = 0x80000000u;

// Largest body DownloadText accepts, in bytes; a larger one counts as no response.
inline constexpr size_t kMaxDownloadBytes = 1024 * 1024;

// Fetches an http or https address into text, as lines each ending in "\n". Waits at most
// timeoutSeconds for the connection and for each stretch without data; redirects are followed
// within http and https; proxies come from the usual environment variables (http_proxy,
// https_proxy, no_proxy, ...). Returns 0 when a 2xx response was read completely, the HTTP
// status when the response was not 2xx (text stays empty), kNoResponse otherwise. A stop request
// ends the transfer at once, as no response.
uint32_t DownloadText(const std::string& address, std::string& text, int timeoutSeconds,
                      std::stop_token stop = {});
