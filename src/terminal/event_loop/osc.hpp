#pragma once
// parse_osc: which finished OSC strings Zelta acts on besides the core: the
// shell marks (OSC 133, 7, 9, 777) and the two short controls of the iTerm2
// multipart file transfer. Pure apart from reading the host name for OSC 7.

#include <optional>
#include <string>
#include <string_view>

#include "terminal/event_loop/output_segment.hpp"

namespace zelta::terminal {

// The machine's host name as UTF-8 text; nullopt when it cannot be read or
// is not valid UTF-8. Tests pass their own.
using HostNameReader = std::optional<std::string> (*)();
std::optional<std::string> system_host_name();

// `text` is what lay between ESC ] and the terminator.
std::optional<OutputSegment> parse_osc(std::string_view text,
                                       HostNameReader host_name = system_host_name);

}  // namespace zelta::terminal
