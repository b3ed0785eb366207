#pragma once
// The release feed: a small JSON document fetched with curl that names the
// latest release, and the version numbers it is compared by.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace update {

inline constexpr std::string_view running_version = "0.8.2";
// The download server's feed; the host is ours to choose.
inline constexpr std::string_view feed_url = "https://download.zelta-terminal.org/releases/stable.json";
// The assets entry this build would install.
inline constexpr std::string_view platform_key = "linux-x86_64";

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  friend auto operator<=>(const Version&, const Version&) = default;
};

// Surrounding blanks and leading "v"s go; three "."-separated parts must
// each begin with digits, which are read and the rest of the part ignored
// ("1.2.3-rc1" and "1.2.3.4" are 1.2.3; "1.2" and "1.x.3" are none); digits
// past 64 bits are none.
std::optional<Version> parse_version(std::string_view text);
// "major.minor.patch": only the numbers, never the text around them.
std::string version_text(const Version& version);

// A newer release to offer: its version as "major.minor.patch" and its page.
struct ReleaseInfo {
  std::string version;
  std::string release_url;
  friend bool operator==(const ReleaseInfo&, const ReleaseInfo&) = default;
};
struct NothingToOffer {
  friend bool operator==(const NothingToOffer&, const NothingToOffer&) = default;
};
struct FetchError {
  std::string text;  // "update check failed: ..."
  friend bool operator==(const FetchError&, const FetchError&) = default;
};
using FetchResult = std::variant<FetchError, NothingToOffer, ReleaseInfo>;

// curl's arguments: https only, also for redirects (a redirect to plain
// http could otherwise set the offered version and page), 20 s at most,
// the status after a newline, our user agent.
std::vector<std::string> curl_args(std::string_view url);

// What curl printed (the body, a newline, the HTTP status) read as the
// feed's answer.
FetchResult read_feed_answer(std::string_view output);

// Runs curl (found on PATH) and reads its answer. Blocks for up to 20 s:
// call it on the background executor.
FetchResult fetch_release_info(std::string_view url = feed_url);

// Whether the release is newer than the running version.
bool is_newer(const ReleaseInfo& release);

// A window's update state: nothing running or offered, a check running, or
// a newer release offered (the chrome shows it as a pill).
struct UpdateIdle {};
struct UpdateChecking {};
struct UpdateAvailable {
  std::string version;
  std::string release_url;
};
using UpdateState = std::variant<UpdateIdle, UpdateChecking, UpdateAvailable>;

// Whether a program at `executable` checks by itself: not when its path is
// unknown, any component is exactly "target", or it lies inside
// `build_tree` (a development build). Empty `build_tree`: no such folder.
bool automatic_checks_allowed(const std::optional<std::string>& executable, std::string_view build_tree);
// The same with the build folder this program was compiled in, so neither
// the test suite nor a program run from its build folder ever reaches the
// network by itself.
bool automatic_checks_allowed(const std::optional<std::string>& executable);
// The running program's path, from /proc/self/exe.
std::optional<std::string> executable_path();

}  // namespace update
