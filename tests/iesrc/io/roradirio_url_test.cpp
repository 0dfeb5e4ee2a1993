// Loading from internet addresses against servers on 127.0.0.1 (tests/data/iesrc/url_servers.py):
// the address parse, HTTP with and without a length, status codes, credentials for the server
// and the proxy, percent-encoding, TLS checks, FTP bytes and the failures that bound a transfer.
#include <QtCore/QByteArray>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../codecs/CodecCorpus.h"
#include "TestSupport.h"
#include "UrlServers.h"
#include "iesrc/io/roradirio.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The picture's size, depth and row bytes without the rows' padding.
Bytes Pixels(TIEBitmap& bitmap) {
  Bytes all = {static_cast<uint8_t>(bitmap.Width()), static_cast<uint8_t>(bitmap.Height()),
               static_cast<uint8_t>(bitmap.GetBitCount())};
  const int32_t len = (bitmap.Width() * bitmap.GetBitCount() + 7) / 8;
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    const auto* row = static_cast<const uint8_t*>(bitmap.GetScanLine(y));
    all.insert(all.end(), row, row + len);
  }
  return all;
}

std::string Basic(const std::string& credentials) {
  return "Basic " + QByteArray::fromStdString(credentials).toBase64().toStdString();
}

// Requests logged after `from` whose JSON line holds `needle`.
int CountRequests(const std::vector<std::string>& lines, size_t from, const std::string& needle) {
  int n = 0;
  for (size_t i = from; i < lines.size(); ++i) n += lines[i].find(needle) != std::string::npos;
  return n;
}

class UrlLoad : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_FALSE(pelutest::CorpusEntries("png").empty());
    root_ = new pelutest::TempDir;
    const std::string png = pelutest::CorpusFile("pil_dpi72.png");
    std::filesystem::copy_file(png, root_->file("pic.png"));
    std::filesystem::copy_file(png, root_->file("a \xC3\xA9.png"));
    std::ofstream(root_->file("lines.txt"), std::ios::binary) << "one\r\ntwo\r\n\r\n\x1a\xff end";
    servers_ = new pelutest::UrlServers(root_->path().string());
  }
  static void TearDownTestSuite() {
    delete servers_;
    delete root_;
    servers_ = nullptr;
    root_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(servers_->Running()) << "the loopback servers did not start";
    io_.OnFinishWork = [this](TObject*) { ++finishes_; };
    io_.OnProgress = [this](TObject*, int32_t per) { percents_.push_back(per); };
  }
  void TearDown() override {
    DownloadStallTimeout = 60;
    MaxDownloadSize = int64_t{1} << 30;
    DownloadCAFile.clear();
  }
  // A download straight into memory; false when it failed.
  static bool Fetch(const std::string& url, Bytes& body, std::string* type = nullptr,
                    const TIEProgressEvent& progress = nullptr, bool* abort = nullptr) {
    TMemoryStream stream;
    std::string contentType;
    bool noAbort = false;
    const bool ok = DownloadURL(url, stream, "", contentType, abort ? *abort : noAbort, nullptr,
                                progress, "", "");
    body.assign(static_cast<const uint8_t*>(stream.Memory()),
                static_cast<const uint8_t*>(stream.Memory()) + stream.Size());
    if (type) *type = contentType;
    return ok;
  }
  // Loads a local picture into the target first, so a failed load can be seen to leave it.
  Bytes Preload() {
    io_.LoadFromFile(pelutest::CorpusFile("pil_dpi72.png"));
    EXPECT_FALSE(io_.Aborting());
    finishes_ = 0;
    percents_.clear();
    return Pixels(*io_.IEBitmap());
  }

  static pelutest::TempDir* root_;
  static pelutest::UrlServers* servers_;
  TRoradIrIO io_{nullptr};
  int finishes_ = 0;
  std::vector<int32_t> percents_;
};
pelutest::TempDir* UrlLoad::root_ = nullptr;
pelutest::UrlServers* UrlLoad::servers_ = nullptr;

TEST(UrlParse, TakesAddressesApartAsTheTable) {
  struct Case {
    const char* url;
    bool ok;
    int32_t service, port;
    const char *host, *path, *user, *password;
  };
  const Case cases[] = {
      {"http://host", false, 0, 0, "", "", "", ""},
      {"http://host:8080", false, 0, 0, "", "", "", ""},
      {"ftp://user@host/a.png", false, 0, 0, "", "", "", ""},
      {"gopher://host/a.png", false, 0, 0, "", "", "", ""},
      {"file:///etc/passwd", false, 0, 0, "", "", "", ""},
      {"http://host:8080/a.png", true, 1, 8080, "host", "/a.png", "", ""},
      {"http://host:http/a.png", true, 1, 80, "host", "/a.png", "", ""},
      {"https://host:/a.png", true, 2, 80, "host", "/a.png", "", ""},
      {"http://host/dir/a.png", true, 1, 80, "host", "/dir/a.png", "", ""},
      {"https://host/a.png", true, 2, 443, "host", "/a.png", "", ""},
      {"ftp://host/a.png", true, 3, 21, "host", "/a.png", "", ""},
      {"HTTP://Host/A.png", true, 1, 80, "Host", "/A.png", "", ""},
      {"hTTpS://h/", true, 2, 443, "h", "/", "", ""},
      {"ftp://u:p@host:2121/x/y", true, 3, 2121, "host", "/x/y", "u", "p"},
      {"http://u:p:q@host/a", true, 1, 80, "host", "/a", "u", "p:q"},
      {"http://:@host/a", true, 1, 80, "host", "/a", "", ""},
      {"http://host:0/a", false, 0, 0, "", "", "", ""},
      {"http://host:65536/a", false, 0, 0, "", "", "", ""},
      {"http://host:-1/a", false, 0, 0, "", "", "", ""},
      {"http://host:65535/a", true, 1, 65535, "host", "/a", "", ""},
      {"http:///a", false, 0, 0, "", "", "", ""},
      {"http://a?b/c", false, 0, 0, "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    TIEURLParts parts;
    ASSERT_EQ(ParseDownloadURL(c.url, parts), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(parts.Service, c.service);
    EXPECT_EQ(parts.Port, c.port);
    EXPECT_EQ(parts.Host, c.host);
    EXPECT_EQ(parts.Path, c.path);
    EXPECT_EQ(parts.User, c.user);
    EXPECT_EQ(parts.Password, c.password);
  }
}

TEST(UrlParse, RebuildsWithoutCredentialsAndEncodesThePath) {
  TIEURLParts parts;
  ASSERT_TRUE(ParseDownloadURL("http://u:p@h:81/a b\r\nX: y/\xC3\xA9\x7F", parts));
  EXPECT_EQ(RebuildDownloadURL(parts), "http://h:81/a%20b%0D%0AX:%20y/%C3%A9%7F");
  ASSERT_TRUE(ParseDownloadURL("ftp://h/dir/f.txt", parts));
  EXPECT_EQ(RebuildDownloadURL(parts), "ftp://h:21/dir/f.txt");
}

TEST_F(UrlLoad, NoSlashFailsBeforeAnyConnection) {
  const size_t before = servers_->Requests().size();
  Bytes body;
  EXPECT_FALSE(Fetch("http://127.0.0.1:" + std::to_string(servers_->Port("http")), body));
  io_.LoadFromFile("http://127.0.0.1:" + std::to_string(servers_->Port("http")));
  EXPECT_TRUE(io_.Aborting());
  EXPECT_EQ(finishes_, 1);
  EXPECT_EQ(servers_->Requests().size(), before);
}

TEST_F(UrlLoad, PngOverHttpEqualsTheLocalFile) {
  TRoradIrIO local(nullptr);
  local.LoadFromFile(pelutest::CorpusFile("pil_dpi72.png"));
  ASSERT_FALSE(local.Aborting());
  for (const char* path : {"/file/pic.png", "/nolength/pic.png"}) {
    SCOPED_TRACE(path);
    TRoradIrIO io(nullptr);
    std::vector<int32_t> percents;
    int finishes = 0;
    io.OnProgress = [&](TObject*, int32_t per) { percents.push_back(per); };
    io.OnFinishWork = [&](TObject*) { ++finishes; };
    io.LoadFromFile(servers_->Http(path));
    ASSERT_FALSE(io.Aborting());
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(io.IEBitmap()->Width(), local.IEBitmap()->Width());
    EXPECT_EQ(io.IEBitmap()->Height(), local.IEBitmap()->Height());
    EXPECT_EQ(io.IEBitmap()->PixelFormat(), local.IEBitmap()->PixelFormat());
    EXPECT_EQ(Pixels(*io.IEBitmap()), Pixels(*local.IEBitmap()));
    EXPECT_EQ(io.Params().FileType, fiPNG);
    EXPECT_EQ(io.Params().DpiX(), local.Params().DpiX());
    EXPECT_EQ(io.Params().DpiY(), local.Params().DpiY());
    EXPECT_EQ(io.Params().BitsPerSample, local.Params().BitsPerSample);
    EXPECT_EQ(io.Params().SamplesPerPixel, local.Params().SamplesPerPixel);
    // The download's own progress rises to 100; the reader's and the finish's follow.
    const auto downloaded = std::find(percents.begin(), percents.end(), 100);
    if (std::string(path) == "/file/pic.png") {
      ASSERT_NE(downloaded, percents.end());
      EXPECT_TRUE(std::is_sorted(percents.begin(), downloaded + 1));
    }
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
  }
}

TEST_F(UrlLoad, ProgressAndContentTypeOnlyWithAKnownLength) {
  std::vector<int32_t> percents;
  const TIEProgressEvent record = [&](TObject*, int32_t per) { percents.push_back(per); };
  Bytes body;
  std::string type;
  ASSERT_TRUE(Fetch(servers_->Http("/file/pic.png"), body, &type, record));
  EXPECT_EQ(body, pelutest::ReadBytes(root_->file("pic.png")));
  EXPECT_EQ(type, "png");
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.back(), 100);
  percents.clear();
  ASSERT_TRUE(Fetch(servers_->Http("/nolength/pic.png"), body, &type, record));
  EXPECT_EQ(body, pelutest::ReadBytes(root_->file("pic.png")));
  EXPECT_TRUE(percents.empty());
}

TEST_F(UrlLoad, ErrorStatusesFailEvenWithAPictureAsTheirBody) {
  const Bytes before = Preload();
  for (const char* path : {"/status/404/pic.png", "/status/500/pic.png", "/missing.png"}) {
    SCOPED_TRACE(path);
    finishes_ = 0;
    io_.LoadFromFile(servers_->Http(path));
    EXPECT_TRUE(io_.Aborting());
    EXPECT_EQ(finishes_, 1);
    EXPECT_EQ(Pixels(*io_.IEBitmap()), before);
  }
}

TEST_F(UrlLoad, CredentialsOfTheAddressArriveAsBasicAuthorization) {
  const size_t from = servers_->Requests().size();
  io_.LoadFromFile("http://user:pw@127.0.0.1:" + std::to_string(servers_->Port("http")) + "/file/pic.png");
  EXPECT_FALSE(io_.Aborting());
  EXPECT_EQ(CountRequests(servers_->Requests(), from, "\"authorization\": \"" + Basic("user:pw") + "\""), 1);
  EXPECT_EQ(CountRequests(servers_->Requests(), from, "Mozilla/4.*"), 1);
}

TEST_F(UrlLoad, PathBytesArrivePercentEncoded) {
  const size_t from = servers_->Requests().size();
  io_.LoadFromFile(servers_->Http("/file/a \xC3\xA9.png"));
  EXPECT_FALSE(io_.Aborting());
  EXPECT_EQ(CountRequests(servers_->Requests(), from, "GET /file/a%20%C3%A9.png HTTP/1.1"), 1);
}

TEST_F(UrlLoad, ProxyCredentialsGoToTheProxyOnly) {
  const size_t from = servers_->Requests().size();
  io_.ProxyAddress = "127.0.0.1:" + std::to_string(servers_->Port("proxy"));
  io_.ProxyUser = "proxyuser";
  io_.ProxyPassword = "proxysecret";
  io_.LoadFromFile(servers_->Http("/file/pic.png"));
  EXPECT_FALSE(io_.Aborting());
  auto lines = servers_->Requests();
  EXPECT_EQ(CountRequests(lines, from, "\"proxy-authorization\": \"" + Basic("proxyuser:proxysecret") + "\""), 1);
  EXPECT_EQ(CountRequests(lines, from, "\"server\": \"origin\""), 1);
  EXPECT_EQ(CountRequests(lines, from, "\"authorization\""), 0);
  EXPECT_EQ(CountRequests(lines, from, "proxysecret"), 0) << "only as base64 to the proxy";

  // The address's own credentials reach the server, never the proxy's.
  const size_t next = lines.size();
  io_.LoadFromFile("http://me:mine@127.0.0.1:" + std::to_string(servers_->Port("http")) + "/file/pic.png");
  EXPECT_FALSE(io_.Aborting());
  lines = servers_->Requests();
  EXPECT_EQ(CountRequests(lines, next, "\"authorization\": \"" + Basic("me:mine") + "\""), 2)
      << "sent to the proxy for the server, and forwarded";
  EXPECT_EQ(CountRequests(lines, next, "\"authorization\": \"" + Basic("proxyuser:proxysecret") + "\""), 0);
}

TEST_F(UrlLoad, ProxyVariablesOfTheEnvironmentAreIgnored) {
  const std::string proxy = "http://127.0.0.1:" + std::to_string(servers_->Port("proxy"));
  ::setenv("http_proxy", proxy.c_str(), 1);
  ::setenv("HTTP_PROXY", proxy.c_str(), 1);
  ::setenv("all_proxy", proxy.c_str(), 1);
  const size_t from = servers_->Requests().size();
  io_.LoadFromFile(servers_->Http("/file/pic.png"));
  ::unsetenv("http_proxy");
  ::unsetenv("HTTP_PROXY");
  ::unsetenv("all_proxy");
  EXPECT_FALSE(io_.Aborting());
  EXPECT_EQ(CountRequests(servers_->Requests(), from, "\"server\": \"proxy\""), 0);
}

TEST_F(UrlLoad, TlsChecksTheCertificate) {
  const std::string https = "https://127.0.0.1:" + std::to_string(servers_->Port("https")) + "/file/pic.png";
  const std::string other = "https://127.0.0.1:" + std::to_string(servers_->Port("https_other")) + "/file/pic.png";
  io_.LoadFromFile(https);
  EXPECT_TRUE(io_.Aborting()) << "a certificate no CA of the system signed";
  DownloadCAFile = servers_->CertFile("loopback");
  io_.LoadFromFile(https);
  EXPECT_FALSE(io_.Aborting());
  EXPECT_EQ(io_.Params().FileType, fiPNG);
  DownloadCAFile = servers_->CertFile("other");
  io_.LoadFromFile(other);
  EXPECT_TRUE(io_.Aborting()) << "a trusted certificate for another name";
}

TEST_F(UrlLoad, FtpDeliversBytesExactly) {
  Bytes body;
  std::string type;
  ASSERT_TRUE(Fetch("ftp://127.0.0.1:" + std::to_string(servers_->Port("ftp")) + "/lines.txt", body, &type));
  EXPECT_EQ(body, pelutest::ReadBytes(root_->file("lines.txt")));
  EXPECT_EQ(type, "txt");
  EXPECT_FALSE(Fetch("ftp://127.0.0.1:" + std::to_string(servers_->Port("ftp")) + "/none.txt", body));
  io_.LoadFromFile("ftp://127.0.0.1:" + std::to_string(servers_->Port("ftp")) + "/pic.png");
  EXPECT_FALSE(io_.Aborting());
  EXPECT_EQ(io_.Params().FileType, fiPNG);
}

TEST_F(UrlLoad, TransfersCutShortFail) {
  const Bytes before = Preload();
  io_.LoadFromFile(servers_->Http("/short/pic.png"));
  EXPECT_TRUE(io_.Aborting());
  EXPECT_EQ(finishes_, 1);
  EXPECT_EQ(Pixels(*io_.IEBitmap()), before);

  DownloadStallTimeout = 1;
  const auto start = std::chrono::steady_clock::now();
  Bytes body;
  EXPECT_FALSE(Fetch(servers_->Http("/stall/pic.png"), body));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(UrlLoad, AbortingInOnProgressStopsALargeTransfer) {
  const Bytes before = Preload();
  io_.OnProgress = [this](TObject*, int32_t per) {
    percents_.push_back(per);
    io_.SetAborting(true);
  };
  io_.LoadFromFile(servers_->Http("/big/256"));
  EXPECT_TRUE(io_.Aborting());
  EXPECT_EQ(finishes_, 1);
  EXPECT_EQ(Pixels(*io_.IEBitmap()), before);
  ASSERT_FALSE(percents_.empty());
  EXPECT_LT(percents_.front(), 5);
}

TEST_F(UrlLoad, ResourcesOverTheLimitFail) {
  const int64_t size = static_cast<int64_t>(pelutest::ReadBytes(root_->file("pic.png")).size());
  MaxDownloadSize = size - 1;
  Bytes body;
  EXPECT_FALSE(Fetch(servers_->Http("/file/pic.png"), body));
  EXPECT_TRUE(body.empty()) << "refused on its Content-Length, before any byte";
  EXPECT_FALSE(Fetch(servers_->Http("/nolength/pic.png"), body));
  EXPECT_LE(static_cast<int64_t>(body.size()), size - 1);
  MaxDownloadSize = size;
  EXPECT_TRUE(Fetch(servers_->Http("/nolength/pic.png"), body));
}

}  // namespace
