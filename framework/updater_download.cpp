// The updater's HTTPS fetches through libcurl: HTTPS only (redirects too),
// the certificate and host name checked, every answer bounded by a limit and
// a package written to a file as it arrives.
#include "framework/updater_steps.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>

#include "base/file_io.h"
#include "base/system_error.h"

namespace framework::updater {

bool is_https(std::string_view url) {
  if (url.size() < 8) return false;
  std::string scheme(url.substr(0, 8));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "https://";
}

namespace {

// Where an answer's body goes: kept in memory (a manifest) or written to an
// open file (a package), so that a large download is never held whole.
struct Transfer {
  CURL* curl = nullptr;
  std::string body;
  int fd = -1;  // >= 0: the body goes to this file instead of `body`
  int write_error = 0;
  std::size_t limit = 0;
  std::size_t received = 0;
  bool too_large = false;
  bool started = false;
  const Progress* progress = nullptr;
  // Progress is told at most once per percent of the whole: of the announced
  // length, or of the limit when the server announces none.
  std::uint64_t whole = 0;
  std::uint64_t reported_percent = 0;
  std::size_t unreported = 0;

  long status() const {
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    return code;
  }
  bool success_status() const { return status() >= 200 && status() < 300; }
  std::optional<std::uint64_t> announced_length() const {
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt;
  }
  void start() {
    if (started || !progress || !progress->started) return;
    started = true;
    const auto length = announced_length();
    whole = length.value_or(limit);
    progress->started(length);
  }
  void report(std::size_t n) {
    unreported += n;
    const std::uint64_t percent = whole == 0 ? 100 : std::min<std::uint64_t>(received * 100 / whole, 100);
    if (percent <= reported_percent) return;
    reported_percent = percent;
    flush();
  }
  void flush() {
    if (unreported == 0 || !progress || !progress->chunk) return;
    progress->chunk(unreported);
    unreported = 0;
  }
};

// The announced length is checked when the headers are in, before any of
// the body arrives: a server announcing more than the limit is refused at once.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  const bool end_of_headers = n == 2 && data[0] == '\r' && data[1] == '\n';
  if (end_of_headers && transfer->success_status()) {
    const auto length = transfer->announced_length();
    if (length && *length > transfer->limit) {
      transfer->too_large = true;
      return 0;  // stops the transfer
    }
  }
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // An answer without a length (or a false one) is cut at the limit too.
  if (transfer->received + n > transfer->limit) {
    transfer->too_large = true;
    return 0;
  }
  if (transfer->fd >= 0) {
    if (const int error_number = base::write_all(transfer->fd, std::string_view(data, n));
        error_number != 0) {
      transfer->write_error = error_number;
      return 0;
    }
  } else {
    transfer->body.append(data, n);
  }
  transfer->received += n;
  // Error pages are not the download the page shows progress for.
  if (transfer->progress && transfer->success_status()) {
    transfer->start();
    transfer->report(n);
  }
  return n;
}

void global_curl_init() {
  static const bool done = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)done;
}

// Fetches `url` into `transfer` (its limit, sink and progress set by the
// caller).
base::Status https_fetch(const std::string& url, const std::string& ca_file, Transfer& transfer) {
  if (!is_https(url)) return base::fail("Error fetching " + url + ": the address is not HTTPS");
  global_curl_init();
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return base::fail("Error fetching " + url + ": cannot start the HTTP client");
  transfer.curl = curl.get();
  char detail[CURL_ERROR_SIZE] = {0};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // HTTPS only, also after a redirect, with the certificate and the host
  // name checked.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  // A stalled server ends the transfer instead of holding the updater.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "QV-JVX-Analyzer updater");
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  const CURLcode result = curl_easy_perform(c);
  if (transfer.too_large)
    return base::fail("Error fetching " + url + ": the answer is larger than " +
                      std::to_string(transfer.limit) + " bytes");
  if (transfer.write_error != 0)
    return base::fail("Error fetching " + url +
                      ": cannot store the answer: " + base::system_error_text(transfer.write_error));
  if (result != CURLE_OK) {
    std::string text = curl_easy_strerror(result);
    if (detail[0] != '\0') text += std::string(" (") + detail + ")";
    return base::fail("Error fetching " + url + ": " + text);
  }
  const long code = transfer.status();
  if (code < 200 || code >= 300)
    return base::fail("Error fetching " + url + ": the server answered HTTP " + std::to_string(code));
  transfer.start();  // an empty body still starts (and finishes) a download
  transfer.flush();
  return {};
}

}  // namespace

base::Result<std::string> https_get(const std::string& url, const std::string& ca_file, std::size_t limit) {
  Transfer transfer;
  transfer.limit = limit;
  if (auto fetched = https_fetch(url, ca_file, transfer); !fetched) return base::fail(fetched.error());
  return std::move(transfer.body);
}

base::Status https_download(const std::string& url, const std::string& ca_file, int fd, std::size_t limit,
                            const Progress& progress) {
  Transfer transfer;
  transfer.limit = limit;
  transfer.fd = fd;
  transfer.progress = &progress;
  return https_fetch(url, ca_file, transfer);
}

}  // namespace framework::updater
