/*
 * Asks a server through curl whether a newer release exists, and decides whether the running
 * program may ask by itself. Fetching runs curl, splits its output into body and status, and digs
 * through the JSON with lookups that yield null or nullopt on a wrong shape, so an odd but
 * parseable feed ends as nothing to offer, while transport, status and parse failures end as an
 * error text. Comparing with the running version is a separate step: a fetched release may be
 * older or the same.
 */
#include "update/release_feed.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "base/ascii.hpp"
#include "os/environment.hpp"
#include "os/process.hpp"
#include "unicode/utf8.hpp"

namespace update {
namespace {

// A feed is a few hundred bytes; a server sending more is cut here.
constexpr std::size_t max_answer = 1 << 20;


// Counting the digits first keeps out signs and blanks, and bounds what from_chars sees: "3-rc1"
// gives 3, "x3" gives nullopt. A number past 64 bits fails through `ec` instead of wrapping.
std::optional<std::uint64_t> leading_number(std::string_view part) {
  std::size_t n = 0;
  while (n < part.size() && base::is_digit(part[n])) ++n;
  if (n == 0) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(part.data(), part.data() + n, value);
  if (ec != std::errc() || end != part.data() + n) return std::nullopt;
  return value;
}

// An unsigned 16-bit decimal number with an optional leading "+".
std::optional<std::uint16_t> http_status(std::string_view text) {
  text = base::trim(text);
  // from_chars takes no "+" itself, so one is dropped here; "++200" still fails.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint16_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The result points into `object` and is valid only as long as that lives unchanged. Null covers
// both a missing name and a value that is not an object.
const nlohmann::json* member(const nlohmann::json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> https_string(const nlohmann::json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  std::string text = value->get<std::string>();
  if (!text.starts_with("https://")) return std::nullopt;
  return text;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  text = base::trim(text);
  while (text.starts_with('v')) text.remove_prefix(1);
  std::uint64_t parts[3];
  for (int i = 0; i < 3; ++i) {
    const std::size_t dot = i < 2 ? text.find('.') : std::string_view::npos;
    if (i < 2 && dot == std::string_view::npos) return std::nullopt;
    const auto number = leading_number(text.substr(0, dot));
    if (!number) return std::nullopt;
    parts[i] = *number;
    if (i < 2) text.remove_prefix(dot + 1);
  }
  return Version{parts[0], parts[1], parts[2]};
}

std::string version_text(const Version& version) {
  return fmt::format("{}.{}.{}", version.major, version.minor, version.patch);
}

std::vector<std::string> curl_args(std::string_view url) {
  return {"-sSL",      "--proto", "=https", "--proto-redir", "=https", "--max-time", "20", "-w", "\n%{http_code}",
          "-A", fmt::format("zelta-terminal/{}", running_version), std::string(url)};
}

FetchResult read_feed_answer(std::string_view output) {
  // The last newline is the one curl's -w format adds before the status; earlier ones belong to
  // the body.
  const std::size_t newline = output.rfind('\n');
  if (newline == std::string_view::npos) return FetchError{"update check failed: bad response"};
  const std::string_view status_text = output.substr(newline + 1);
  const std::string_view body = output.substr(0, newline);
  if (!unicode::valid_utf8(status_text)) return FetchError{"update check failed: bad response"};
  const auto status = http_status(status_text);
  if (!status) return FetchError{"update check failed: bad response"};
  if (*status == 404) return NothingToOffer{};
  if (*status != 200) return FetchError{fmt::format("update check failed: server said {}", *status)};

  nlohmann::json feed;
  try {
    feed = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    // The reader quotes the token it stopped at, which may be most of the
    // body: the toast shows its start.
    constexpr std::size_t shown_characters = 200;
    // Made valid before counting, so that the cut at 200 characters falls between whole sequences.
    std::string text = unicode::to_valid_utf8(e.what());
    if (unicode::character_count(text) > shown_characters) {
      text.resize(unicode::byte_of_character(text, shown_characters));
      text += "\u2026";
    }
    return FetchError{fmt::format("update check failed: {}", text)};
  }
  const nlohmann::json* version = member(feed, "version");
  if (version == nullptr || !version->is_string()) return NothingToOffer{};
  const auto parsed = parse_version(version->get<std::string>());
  if (!parsed) return NothingToOffer{};
  const nlohmann::json* assets = member(feed, "assets");
  const nlohmann::json* asset = assets == nullptr ? nullptr : member(*assets, std::string(platform_key).c_str());
  // The asset's url must be present and https for a release to count, but only the page's address
  // is handed on.
  if (asset == nullptr || !https_string(member(*asset, "url"))) return NothingToOffer{};
  auto page = https_string(member(feed, "release_url"));
  if (!page) return NothingToOffer{};
  return ReleaseInfo{version_text(*parsed), std::move(*page)};
}

FetchResult fetch_release_info(std::string_view url) {
  auto answer = os::run_captured(
      os::Command{"curl", curl_args(url), os::Environment::current().entries(), std::nullopt}, max_answer);
  if (!answer) return FetchError{fmt::format("update check failed: {}", answer.error().message())};
  // Without a fail option curl exits 0 on an HTTP error such as 404, so those reach
  // `read_feed_answer`; a non-zero exit means the transfer itself failed.
  if (answer->status.exit_code() != 0) return FetchError{"update check failed: network unreachable"};
  return read_feed_answer(answer->output);
}

bool is_newer(const ReleaseInfo& release) {
  const auto offered = parse_version(release.version);
  const auto running = parse_version(running_version);
  // Compares numbers, not text: 0.10.0 is newer than 0.8.2. An unreadable version on either side
  // gives false.
  return offered && running && *offered > *running;
}

bool automatic_checks_allowed(const std::optional<std::string>& executable, std::string_view build_tree) {
  if (!executable || executable->empty()) return false;
  const std::filesystem::path program = std::filesystem::path(*executable).lexically_normal();
  for (const auto& component : program)
    if (component == "target") return false;
  if (build_tree.empty()) return true;
  // /proc/self/exe names the program with its links resolved; so must the
  // folder.
  std::error_code ec;
  std::filesystem::path tree = std::filesystem::weakly_canonical(std::filesystem::path(build_tree), ec);
  if (ec) tree = std::filesystem::path(build_tree);
  tree = tree.lexically_normal();
  // A final slash leaves an empty last component that would match nothing in `program`.
  if (!tree.has_filename()) tree = tree.parent_path();  // written with a final slash
  // Compares whole components: with the tree "/a/build", "/a/build/bin/x" uses up the tree and is
  // refused, while "/a/build2/x" differs at the second name and is allowed.
  return std::mismatch(tree.begin(), tree.end(), program.begin(), program.end()).first != tree.end();
}

bool automatic_checks_allowed(const std::optional<std::string>& executable) {
  return automatic_checks_allowed(executable, ZELTA_BUILD_TREE);
}

std::optional<std::string> executable_path() {
  std::error_code ec;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return path.string();
}

}  // namespace update
