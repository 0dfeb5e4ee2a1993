// Loading from internet addresses: the address parse, the download into memory through libcurl
// and the load of what arrived as a probed stream.
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>

#include "iesrc/io/roradirio.h"

// The connect limit, in seconds, passed to CURLOPT_CONNECTTIMEOUT.
int32_t DownloadConnectTimeout = 30;
// How many seconds TransferInfo lets pass without a change in the received byte count before it
// stops the transfer.
int32_t DownloadStallTimeout = 60;
// The cap of 1 GiB is enforced twice: curl refuses an announced length above it, and WriteBlock
// counts the bytes actually received.
int64_t MaxDownloadSize = int64_t{1} << 30;
// Empty leaves curl's default CA bundle in use.
std::string DownloadCAFile;

namespace {

// Set only after curl_global_init succeeds; DownloadURL refuses to run until then.
bool g_curlLoaded = false;

// These are the values of TIEURLParts::Service, also used as indexes into kSchemes.
constexpr int32_t kServiceHttp = 1, kServiceHttps = 2, kServiceFtp = 3;

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  const size_t n = std::char_traits<char>::length(prefix);
  if (text.size() < n) return false;
  return std::equal(prefix, prefix + n, text.begin(), [](char a, char b) {
    return a == std::tolower(static_cast<unsigned char>(b));
  });
}

// Bytes that would let a host part steer curl's own parse of the rebuilt address.
bool IsSafeHost(const std::string& host) {
  if (host.empty()) return false;
  return std::none_of(host.begin(), host.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x21 || b == 0x7F || c == '?' || c == '#' || c == '\\' || c == '@';
  });
}

// The state shared by WriteBlock and TransferInfo through curl's user pointers. It lives on
// DownloadURL's stack for the length of the transfer.
struct TTransfer {
  CURL* Curl = nullptr;
  TStream* Destination = nullptr;
  bool* Abort = nullptr;
  TObject* Sender = nullptr;
  const TIEProgressEvent* Progress = nullptr;
  int64_t Expected = -1;  // -1: not asked yet, 0: unknown
  int64_t Received = 0;
  bool TooLarge = false;
  // Starts at -1, so the first TransferInfo call sees a change and restarts the stall clock.
  curl_off_t LastSeen = -1;
  std::chrono::steady_clock::time_point LastByte = std::chrono::steady_clock::now();

  // The flag may be set from another thread while curl runs, so it is read through an atomic view.
  bool Aborted() const { return std::atomic_ref<bool>(*Abort).load(); }
};

// Returning anything other than `n` makes curl end the transfer with an error. That happens on
// abort, on exceeding the cap, and on a short write.
size_t WriteBlock(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<TTransfer*>(user);
  const size_t n = size * count;
  if (t.Aborted()) return 0;
  // The announced length is asked for once, on the first block. A missing or zero length is stored
  // as 0, which turns off both progress and the final length check.
  if (t.Expected < 0) {
    curl_off_t length = -1;
    curl_easy_getinfo(t.Curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    t.Expected = length > 0 ? length : 0;
  }
  // The test uses a subtraction so that Received + n cannot overflow. For example, with 100 bytes
  // left under the cap, a 65536-byte block sets TooLarge.
  if (static_cast<int64_t>(n) > MaxDownloadSize - t.Received) {
    t.TooLarge = true;
    return 0;
  }
  if (t.Destination->Write(data, static_cast<int64_t>(n)) != static_cast<int64_t>(n)) return 0;
  t.Received += static_cast<int64_t>(n);
  if (t.Expected > 0 && t.Progress && *t.Progress) {
    // The percentage is truncated and clamped. For example, 50 of 200 bytes reports 25, and more
    // bytes than announced still reports 100.
    const double per = std::trunc(static_cast<double>(t.Received) * (100.0 / static_cast<double>(t.Expected)));
    (*t.Progress)(t.Sender, static_cast<int32_t>(std::clamp(per, 0.0, 100.0)));
  }
  return n;
}

// Called about once a second even while nothing arrives, so a stalled transfer still sees the
// abort byte and the stall limit. The clock restarts with every body byte; a wait for the
// headers counts as a stall too.
int TransferInfo(void* user, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
  auto& t = *static_cast<TTransfer*>(user);
  if (t.Aborted()) return 1;
  const auto time = std::chrono::steady_clock::now();
  // Any change in the downloaded count restarts the stall clock.
  if (now != t.LastSeen) {
    t.LastSeen = now;
    t.LastByte = time;
  } else if (time - t.LastByte > std::chrono::seconds(DownloadStallTimeout)) {
    return 1;
  }
  return 0;
}

// The extension of an FTP path without its dot, at most ten characters.
std::string FtpContentType(const std::string& path) {
  // Only a dot after the last slash counts. For example, "/pics/a.JPEG" gives "JPEG", and
  // "/dir.v2/file" gives "".
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot + 1, 10);
}

}  // namespace

bool ParseDownloadURL(const std::string& url, TIEURLParts& parts) {
  parts = TIEURLParts{};
  std::string rest;
  if (StartsWithNoCase(url, "http://")) {
    parts.Service = kServiceHttp;
    rest = url.substr(7);
  } else if (StartsWithNoCase(url, "https://")) {
    parts.Service = kServiceHttps;
    rest = url.substr(8);
  } else if (StartsWithNoCase(url, "ftp://")) {
    parts.Service = kServiceFtp;
    rest = url.substr(6);
  } else {
    return false;
  }
  const size_t slash = rest.find('/');
  if (slash == std::string::npos) return false;
  std::string host = rest.substr(0, slash);
  parts.Path = rest.substr(slash);
  // The host part ends at the first '/', so an '@' in the path does not count. A second '@' stays
  // in the host and is refused by IsSafeHost.
  if (const size_t at = host.find('@'); at != std::string::npos) {
    const std::string credentials = host.substr(0, at);
    const size_t colon = credentials.find(':');
    // Credentials without a ':' are refused. The split is at the first colon, so the password may
    // contain colons.
    if (colon == std::string::npos) return false;
    parts.HasCredentials = true;
    parts.User = credentials.substr(0, colon);
    parts.Password = credentials.substr(colon + 1);
    host = host.substr(at + 1);
  }
  if (const size_t colon = host.find(':'); colon != std::string::npos) {
    const std::string text = host.substr(colon + 1);
    int64_t port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    // A port that is empty or not all digits becomes 80, even for https. For example, "h:abc"
    // gives 80, while "h:0" and "h:70000" are refused.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) port = 80;
    if (port < 1 || port > 65535) return false;
    parts.Port = static_cast<int32_t>(port);
    host = host.substr(0, colon);
  } else {
    parts.Port = parts.Service == kServiceHttps ? 443 : parts.Service == kServiceFtp ? 21 : 80;
  }
  if (!IsSafeHost(host)) return false;
  parts.Host = host;
  return true;
}

// The port is always written out. Path bytes that are controls, space, DEL or above 0x7F become
// uppercase %XX, and every other byte, an existing '%' included, is copied as it is. For example,
// byte 0xE9 gives "%E9".
std::string RebuildDownloadURL(const TIEURLParts& parts) {
  static const char* const kSchemes[] = {"", "http://", "https://", "ftp://"};
  // The clamp keeps the index inside kSchemes; service 0 gives no scheme at all.
  std::string url = kSchemes[std::clamp(parts.Service, 0, 3)];
  url += parts.Host + ":" + std::to_string(parts.Port) + "/";
  // The FTP server is asked for the path without its leading "/" (relative to the login folder).
  const std::string path = parts.Path.substr(parts.Path.empty() ? 0 : 1);
  static const char kHex[] = "0123456789ABCDEF";
  for (const char c : path) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x21 || b >= 0x7F) {
      url += '%';
      url += kHex[b >> 4];
      url += kHex[b & 15];
    } else {
      url += c;
    }
  }
  return url;
}

void LoadWinInet() {
  if (g_curlLoaded) return;
  // A failed initialisation leaves the flag false, so the next call tries again.
  g_curlLoaded = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
}

void UnloadWinInet() {
  if (!g_curlLoaded) return;
  curl_global_cleanup();
  g_curlLoaded = false;
}

// The body is written to `destination` from its current position, and a failed download may leave
// part of it there. `contentType` is set only on the success paths after the transfer.
bool DownloadURL(const std::string& url, TStream& destination, const std::string& proxyAddress,
                 std::string& contentType, bool& abort, TObject* sender,
                 const TIEProgressEvent& progress, const std::string& proxyUser,
                 const std::string& proxyPassword) {
  TIEURLParts parts;
  if (!g_curlLoaded || !ParseDownloadURL(url, parts)) return false;
  // curl_easy_cleanup runs on every return path.
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return false;
  CURL* c = curl.get();
  TTransfer transfer;
  transfer.Curl = c;
  transfer.Destination = &destination;
  transfer.Abort = &abort;
  transfer.Sender = sender;
  transfer.Progress = &progress;

  // Curl gets the rebuilt address, not the caller's text. The user and password travel through
  // their own options instead of inside the address.
  const std::string address = RebuildDownloadURL(parts);
  const bool http = parts.Service != kServiceFtp;
  curl_easy_setopt(c, CURLOPT_URL, address.c_str());
  // Only the protocols of the parsed scheme are allowed.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, http ? "http,https" : "ftp");
  // NOSIGNAL is set because downloads can run on the component's worker threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Mozilla/4.*");
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 65536L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &WriteBlock);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  // Progress must be enabled for curl to call TransferInfo.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &TransferInfo);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(DownloadConnectTimeout));
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(MaxDownloadSize));
  if (!DownloadCAFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, DownloadCAFile.c_str());
  // An empty proxy also keeps the environment's proxy variables out.
  curl_easy_setopt(c, CURLOPT_PROXY, proxyAddress.c_str());
  if (!proxyAddress.empty() && !proxyUser.empty()) {
    curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, proxyUser.c_str());
    curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, proxyPassword.c_str());
  }
  if (parts.HasCredentials) {
    curl_easy_setopt(c, CURLOPT_USERNAME, parts.User.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, parts.Password.c_str());
  }
  if (http) {
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // Redirects are followed up to 10 times, only to http or https. FAILONERROR makes an HTTP
    // error status fail the transfer itself.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  } else {
    // FTP is asked to transfer in binary mode.
    curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L);
  }

  const CURLcode result = curl_easy_perform(c);
  if (result != CURLE_OK || transfer.TooLarge || transfer.Aborted()) return false;
  if (http) {
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400) return false;
    const char* type = nullptr;
    curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type);
    contentType = type ? type : "";
    // Only the part after the first '/' is kept. For example, "image/png" gives "png", and
    // "image/png; charset=x" gives "png; charset=x".
    if (const size_t slash = contentType.find('/'); slash != std::string::npos) {
      contentType.erase(0, slash + 1);
    }
  } else {
    contentType = FtpContentType(parts.Path);
  }
  // A body cut short of its announced length is a failure, whatever the transport said.
  return transfer.Expected <= 0 || transfer.Received == transfer.Expected;
}

void TRoradIrIO::LoadFromURL(const std::string& url) {
  // The queued worker calls this same method. Inside a worker RunsQueued is false, so the download
  // then runs directly.
  if (RunsQueued()) return TIEIOThread::CreateForURLProc(*this, &TRoradIrIO::LoadFromURL, url);
  TMemoryStream stream;
  std::string contentType;
  // A download starts afresh: an earlier failure must not stop it at its first block.
  SetAborting(false);
  const TIEProgressEvent progress = [this](TObject* sender, int32_t per) { DoProgress(sender, per); };
  // The abort byte handed over is the one the transfer callbacks read, so setting Aborting from
  // another thread stops the download at the next callback.
  if (!DownloadURL(url, stream, ProxyAddress, contentType, *aborting_.Byte(), this, progress, ProxyUser,
                   ProxyPassword)) {
    return Refuse();
  }
  // DownloadURL leaves the position at the end of what arrived, so the stream is rewound before
  // LoadFromStream probes it.
  stream.SetPosition(0);
  LoadFromStream(&stream);
}
