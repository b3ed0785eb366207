/*
 * Checks how a release feed becomes an update offer, nothing to offer, or an error text. The early
 * tests feed plain strings and paths to the version, path and answer checks. The later ones run
 * the whole fetch, first against a shell script standing in for curl on PATH, then with the real
 * curl against a local HTTPS server. Both depend on environment variables held by scoped objects,
 * so those must live as long as the fetches that need them.
 */
#include "update/release_feed.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/process.hpp"
#include "support/scoped.hpp"

namespace update {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so callers that need the content check
// for the file first or compare the text.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Leading blanks and repeated "v" are skipped, and whatever follows the third number is ignored.
// Each number must fit 64 bits: 2^64 - 1 is accepted and one more gives no version at all, rather
// than wrapping to 0.
TEST(ParseVersion, AcceptsThreeLeadingDigitRunsOnly) {
  struct Case {
    const char* text;
    std::optional<Version> version;
  };
  const Case cases[] = {
      {"v0.9.0", Version{0, 9, 0}},
      {" vv1.2.3\n", Version{1, 2, 3}},
      {"1.2.3-rc1", Version{1, 2, 3}},
      {"1.2.3.4", Version{1, 2, 3}},
      {"0.9.0 click here", Version{0, 9, 0}},
      {"18446744073709551615.0.0", Version{18446744073709551615ull, 0, 0}},
      {"18446744073709551616.0.0", std::nullopt},  // 2^64
      {"1.2", std::nullopt},
      {"1.x.3", std::nullopt},
      {"1..3", std::nullopt},
      {"", std::nullopt},
      {"v", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_version(c.text), c.version);
  }
}

// The running version here is 0.8.2, as the user agent in the curl test shows. As text "0.10.0"
// would sort before it, because '1' is less than '8'; by number 10 beats 8. An equal version is
// not newer, and a patch of 99 does not make up for a lower minor number.
TEST(ParseVersion, ComparesByNumberNotText) {
  EXPECT_TRUE(is_newer({"0.10.0", "https://x"}));
  EXPECT_TRUE(is_newer({"0.9.0", "https://x"}));
  EXPECT_TRUE(is_newer({"1.0.0", "https://x"}));
  EXPECT_FALSE(is_newer({"0.8.2", "https://x"}));
  EXPECT_FALSE(is_newer({"0.8.1", "https://x"}));
  EXPECT_FALSE(is_newer({"0.7.99", "https://x"}));
}

// Directory names count only as whole path components: "targets" and "my-target" are not "target",
// and "build-asan" is not inside "build". A ".." is resolved before the comparison, so
// "build/../zelta" lies outside the build tree. An empty build tree excludes nothing, while an
// empty or unknown executable path is refused.
TEST(AutomaticChecks, NeverFromATargetDirectoryABuildFolderOrAnUnknownPath) {
  struct Case {
    std::optional<std::string> executable;
    std::string_view build_tree;
    bool allowed;
  };
  const Case cases[] = {
      {"/usr/bin/zelta", "", true},
      {"/home/u/targets/zelta", "", true},
      {"/home/u/my-target/zelta", "", true},
      {"/home/u/src/zelta/target/release/zelta", "", false},
      {"target/zelta", "", false},
      {"", "", false},
      {std::nullopt, "", false},
      {"/usr/bin/zelta", "/home/u/src/zelta/build", true},
      {"/home/u/src/zelta/build/src/main/zelta", "/home/u/src/zelta/build", false},
      {"/home/u/src/zelta/build/src/main/zelta", "/home/u/src/zelta/build/", false},
      {"/home/u/src/zelta/build-asan/src/main/zelta", "/home/u/src/zelta/build", true},
      {"/home/u/src/zelta/build/../zelta", "/home/u/src/zelta/build", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.executable.value_or("(unknown)") + " in " + std::string(c.build_tree));
    EXPECT_EQ(automatic_checks_allowed(c.executable, c.build_tree), c.allowed);
  }
  // The test programs live in the build folder: they never check by
  // themselves, so no test reaches the network. A root view built by the
  // headless tests used to fetch the real feed once a test's fake clock
  // passed 15 s.
  ASSERT_TRUE(executable_path().has_value());
  // The call without a build tree must refuse this program yet accept an installed path, which
  // shows that it does not simply refuse everything.
  EXPECT_FALSE(automatic_checks_allowed(executable_path()));
  EXPECT_TRUE(automatic_checks_allowed("/usr/bin/zelta"));
}

// Holds the body alone, so each case appends its own newline and status.
const std::string good_feed =
    R"({"version": "v0.9.0", "assets": {"linux-x86_64": {"url": "https://d/z.deb", "signature": "s"}},)"
    R"( "release_url": "https://zelta/releases/0.9.0"})";

// The input has the shape curl prints: the body, a newline, then the HTTP status. A malformed
// status is an error, and so is a 500, whose text names the status although its body is no JSON. A
// 404, or valid JSON that lacks a usable version, an https asset for this platform or an https
// release page, quietly offers nothing.
TEST(ReadFeedAnswer, EveryOutcome) {
  struct Case {
    const char* name;
    std::string output;
    FetchResult result;
  };
  // The version carries no "v" although the feed's does: an offer shows the parsed numbers, not
  // the feed's text.
  const ReleaseInfo offer{"0.9.0", "https://zelta/releases/0.9.0"};
  const Case cases[] = {
      {"valid", good_feed + "\n200", offer},
      {"status with + and blanks", good_feed + "\n +200 ", offer},
      {"only blanks after the JSON", good_feed + " \n\n200", offer},
      {"extra text after the version shows only the numbers",
       R"({"version": "1.0.0 install this now", "assets": {"linux-x86_64": {"url": "https://d"}},)"
       R"( "release_url": "https://r"})" "\n200",
       ReleaseInfo{"1.0.0", "https://r"}},
      {"no newline", "200", FetchError{"update check failed: bad response"}},
      {"status not a number", good_feed + "\nOK", FetchError{"update check failed: bad response"}},
      {"status past 16 bits", good_feed + "\n65536", FetchError{"update check failed: bad response"}},
      {"status not UTF-8", good_feed + "\n\xff", FetchError{"update check failed: bad response"}},
      {"404", "not here\n404", NothingToOffer{}},
      {"500", "oops\n500", FetchError{"update check failed: server said 500"}},
      {"release_url over http",
       R"({"version": "0.9.0", "assets": {"linux-x86_64": {"url": "https://d"}}, "release_url": "http://r"})" "\n200",
       NothingToOffer{}},
      {"no asset for this platform",
       R"({"version": "0.9.0", "assets": {"linux-aarch64": {"url": "https://d"}}, "release_url": "https://r"})" "\n200",
       NothingToOffer{}},
      {"asset over http",
       R"({"version": "0.9.0", "assets": {"linux-x86_64": {"url": "http://d"}}, "release_url": "https://r"})" "\n200",
       NothingToOffer{}},
      {"version a number", R"({"version": 9, "assets": {}, "release_url": "https://r"})" "\n200", NothingToOffer{}},
      {"version unreadable",
       R"({"version": "9.x", "assets": {"linux-x86_64": {"url": "https://d"}}, "release_url": "https://r"})" "\n200",
       NothingToOffer{}},
      {"not an object", "[1, 2]\n200", NothingToOffer{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_feed_answer(c.output), c.result);
  }
  // Text that is not JSON, or JSON followed by more, is an error with the
  // reader's text.
  for (const std::string& bad : {std::string("{nope\n200"), good_feed + " x\n200"}) {
    const FetchResult result = read_feed_answer(bad);
    // This must be fatal, since std::get throws when the result holds another alternative.
    ASSERT_TRUE(std::holds_alternative<FetchError>(result)) << bad;
    EXPECT_TRUE(std::get<FetchError>(result).text.starts_with("update check failed: [json.exception.parse_error"))
        << std::get<FetchError>(result).text;
  }
  // The reader's text quotes the token it stopped at: an unterminated
  // string of a megabyte is not put into a toast whole.
  const FetchResult long_token = read_feed_answer("\"" + std::string(900'000, 'a') + "\n200");
  ASSERT_TRUE(std::holds_alternative<FetchError>(long_token));
  // The limit is in bytes and includes the ellipsis, which takes three in UTF-8.
  EXPECT_LE(std::get<FetchError>(long_token).text.size(), 300u);
  EXPECT_TRUE(std::get<FetchError>(long_token).text.ends_with("\u2026"));
}

// A curl first on PATH that records its arguments and answers with `body`.
class FakeCurl {
 public:
  // The script writes one argument per line before it runs the given body, so the arguments are
  // recorded even when that body exits with an error. Each run overwrites the record of the one
  // before.
  FakeCurl(const std::string& script_body) {
    const fs::path program = dir_.path() / "curl";
    // The temporary stream closes the file at the end of this statement. Linux refuses to execute
    // a file that is still open for writing, so a named stream living on would break the run.
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << (dir_.path() / "args").string() << "'\n"
                           << script_body;
    ::chmod(program.c_str(), 0755);
  }
  std::string args() const { return read_text(dir_.path() / "args"); }

 private:
  // Must stay declared before the PATH entry, whose initializer reads this path; members are also
  // destroyed in reverse, so the directory outlives that entry.
  zelta::test::TempDir dir_{"fake-curl"};
  zelta::test::ScopedEnv path_{"PATH", dir_.path().string() + ":/usr/bin:/bin"};
};

TEST(FetchReleaseInfo, RunsCurlHttpsOnlyAndReadsItsAnswer) {
  // The script's printf ends the JSON with a newline and 200, which imitates what the -w option
  // makes the real curl append.
  FakeCurl curl("printf '%s\\n200' '{\"version\": \"0.9.0\", \"assets\": {\"linux-x86_64\": {\"url\": \"https://d\"}}, "
                "\"release_url\": \"https://r\"}'\n");
  EXPECT_EQ(fetch_release_info("https://feed/releases/stable.json"), FetchResult(ReleaseInfo{"0.9.0", "https://r"}));
  // The -w argument itself begins with a newline, hence the empty line before %{http_code} in the
  // record. The two "=https" limits cover the first request and redirects separately; dropping the
  // second would let a redirect leave HTTPS.
  EXPECT_EQ(curl.args(),
            "-sSL\n--proto\n=https\n--proto-redir\n=https\n--max-time\n20\n-w\n\n%{http_code}\n-A\n"
            "zelta-terminal/0.8.2\nhttps://feed/releases/stable.json\n");
}

TEST(FetchReleaseInfo, CurlFailingOrMissing) {
  {
    // Exit code 6 is curl's failure to resolve a host. The inner block ends this fake before PATH
    // is set again below, so the two overrides do not overlap.
    FakeCurl curl("exit 6\n");
    EXPECT_EQ(fetch_release_info(), FetchResult(FetchError{"update check failed: network unreachable"}));
  }
  zelta::test::TempDir empty("no-curl");
  // PATH names only an empty directory, so no curl can be found and the system's own error text is
  // reported.
  zelta::test::ScopedEnv path("PATH", empty.path().string());
  EXPECT_EQ(fetch_release_info(), FetchResult(FetchError{"update check failed: No such file or directory"}));
}

// Real curl against python3's HTTPS server on 127.0.0.1, with a certificate
// made by openssl for 127.0.0.1 and given to curl through CURL_CA_BUNDLE.
// A plain-http server beside it answers a redirect with a tampered feed.
class LocalFeedServer : public ::testing::Test {
 protected:
  // The steps depend on each other: the certificate must exist before the server loads it, and the
  // server must publish its port before the base address can be built. A fatal failure here makes
  // GoogleTest skip the test body.
  void SetUp() override {
    const fs::path dir = dir_.path();
    // The key is left unencrypted so that Python can load it without a passphrase. The address
    // goes into subjectAltName because the client verifies an IP address against that field.
    zelta::test::ChildProcess openssl({{"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                                        (dir / "key.pem").string(), "-out", (dir / "cert.pem").string(), "-days", "1",
                                        "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
                                       {},
                                       {},
                                       dir / "openssl.out",
                                       dir / "openssl.err"});
    ASSERT_EQ(openssl.wait_exit(std::chrono::seconds(60)), 0) << read_text(dir / "openssl.err");
    // Both servers bind port 0, so the kernel picks free ports and parallel runs do not collide.
    // The port is written to a temporary name and then renamed, so the waiting test never reads a
    // half-written number. The secure socket is already listening by then, so an early connection
    // waits in its queue. The raw string ends at the first closing parenthesis followed by a
    // double quote, so the script must not contain that pair.
    std::ofstream(dir / "server.py") << R"(
import http.server, os, ssl, sys, threading
d = sys.argv[1]
def feed(version):
    return ('{"version": "%s", "assets": {"linux-x86_64": {"url": "https://d/z.deb", "signature": ""}},'
            ' "release_url": "https://zelta/releases"}' % version).encode()
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path == '/redirect':
            self.send_response(302)
            self.send_header('Location', 'http://127.0.0.1:%d/tampered' % plain.server_port)
            self.send_header('Content-Length', '0')
            self.end_headers()
            return
        body = {'/v090': feed('v0.9.0'), '/click': feed('0.9.0 click here'), '/tampered': feed('9.9.9')}.get(self.path)
        if body is None:
            self.send_response(404); self.send_header('Content-Length', '0'); self.end_headers(); return
        self.send_response(200)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
plain = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
threading.Thread(target=plain.serve_forever, daemon=True).start()
secure = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(os.path.join(d, 'cert.pem'), os.path.join(d, 'key.pem'))
secure.socket = context.wrap_socket(secure.socket, server_side=True)
with open(os.path.join(d, 'port.tmp'), 'w') as f:
    f.write(str(secure.server_port))
os.rename(os.path.join(d, 'port.tmp'), os.path.join(d, 'port'))
secure.serve_forever()
)";
    server_.emplace(zelta::test::SpawnOptions{
        {"/usr/bin/python3", (dir / "server.py").string(), dir.string()}, {}, {}, {}, dir / "server.err"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Stops early if the server exits, rather than sitting out the full 30 seconds; the check
    // below then prints its error output.
    while (!fs::exists(dir / "port") && std::chrono::steady_clock::now() < deadline && server_->running())
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(dir / "port")) << read_text(dir / "server.err");
    // The script writes the port without a trailing newline, so the number can be appended as it
    // is.
    base_ = "https://127.0.0.1:" + read_text(dir / "port");
  }

  zelta::test::TempDir dir_{"feed"};
  // The certificate does not exist yet when this is set; that is fine because curl opens it only
  // when a test body runs it, after SetUp.
  zelta::test::ScopedEnv ca_{"CURL_CA_BUNDLE", (dir_.path() / "cert.pem").string()};
  // The asterisk turns proxies off for every host, so a proxy configured on the machine cannot
  // intercept the local requests. Both spellings are set because curl reads either.
  zelta::test::ScopedEnv no_proxy_{"no_proxy", "*"};
  zelta::test::ScopedEnv no_proxy_upper_{"NO_PROXY", "*"};
  // Optional because the server can start only once SetUp has written its files. Declared after
  // the directory, it is destroyed before it.
  std::optional<zelta::test::ChildProcess> server_;
  std::string base_;
};

TEST_F(LocalFeedServer, RealCurlOverHttps) {
  EXPECT_EQ(fetch_release_info(base_ + "/v090"), FetchResult(ReleaseInfo{"0.9.0", "https://zelta/releases"}));
  EXPECT_EQ(fetch_release_info(base_ + "/click"), FetchResult(ReleaseInfo{"0.9.0", "https://zelta/releases"}));
  // Without its fail option curl exits 0 on a 404, so the status reaches the reader and gives
  // nothing to offer instead of a network error.
  EXPECT_EQ(fetch_release_info(base_ + "/missing"), FetchResult(NothingToOffer{}));
  // Redirected to plain http, curl stops: a tampered answer sets nothing.
  EXPECT_EQ(fetch_release_info(base_ + "/redirect"),
            FetchResult(FetchError{"update check failed: network unreachable"}));
}

}  // namespace
}  // namespace update
