// libcurl transfers on the Asio runtime: each execution context gets one multi handle whose
// socket waits and timer run as Asio operations on a strand of that context, so no thread
// waits on the network and any number of the context's threads may start transfers.
#pragma once

#include <curl/curl.h>

#include <asio/awaitable.hpp>
#include <optional>

namespace korvenal::curl {

// Runs a prepared easy handle to its end on the calling coroutine's execution context and gives
// its result code. None when the caller stopped waiting (cancellation through its slot): the
// handle has then already left the multi handle and its connection is closed. The handle stays
// the caller's; it may be set up again and run once more.
asio::awaitable<std::optional<CURLcode>> run_transfer(CURL* easy);

}  // namespace korvenal::curl
