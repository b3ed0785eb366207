#pragma once
// The embedded SPIR-V of each pipeline (generated at build time from
// src/ui/gpu/shaders by shaders.cmake).

#include <cstdint>
#include <span>

#include "ui/gpu/detail/primitive_kind.hpp"

namespace ui::detail {

struct ShaderCode {
  std::span<const std::uint32_t> vertex;
  std::span<const std::uint32_t> fragment;
};

ShaderCode shader_code(PrimitiveKind kind);

}  // namespace ui::detail
