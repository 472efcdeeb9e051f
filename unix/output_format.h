// The output formats of the Unix mode, by the names --format takes.
#pragma once

#include <optional>
#include <string_view>

namespace scrivlet::unixmode {

enum class OutputFormat { Text, Ansi, Html, HtmlFragment };

// The format a --format value names: text, ansi, html or html-fragment.
inline std::optional<OutputFormat> FormatNamed(std::string_view name) {
  if (name == "text") return OutputFormat::Text;
  if (name == "ansi") return OutputFormat::Ansi;
  if (name == "html") return OutputFormat::Html;
  if (name == "html-fragment") return OutputFormat::HtmlFragment;
  return std::nullopt;
}

}  // namespace scrivlet::unixmode
