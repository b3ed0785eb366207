// Figures for the markdown page: a 4 MB C block, a generated 1 MiB document (fixed seed)
// rendered at 80 columns after one untimed warm-up, beside cmark-gfm parsing and rendering the same
// text as HTML (the floor the parser sets), and wrap_styled over styled
// paragraphs in MB/s. One run each.

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "highlight/grammar.hpp"
#include "markdown/page.hpp"
#include "markdown/styled_text.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t document_bytes = 1u << 20;

std::string words(std::mt19937& rng, int n) {
  static const char* const pool[] = {"terminal", "page", "*styled*", "**bold**", "`code`", "[link](docs/x.md)",
                                     "wrap",     "the",  "of",       "width",    "~~old~~", "\u4e2d\u6587"};
  std::string s;
  for (int i = 0; i < n; ++i) {
    if (i) s += ' ';
    s += pool[rng() % (sizeof pool / sizeof *pool)];
  }
  return s;
}

std::string generate_document() {
  std::mt19937 rng(20261214);
  std::string md;
  while (md.size() < document_bytes) {
    switch (rng() % 8) {
      case 0: md += "## " + words(rng, 4) + "\n\n"; break;
      case 1: md += "> " + words(rng, 30) + "\n\n"; break;
      case 2:
        for (int i = 0; i < 4; ++i) md += "- " + words(rng, 8) + "\n";
        md += "\n";
        break;
      case 3: md += "```sh\nls -la\nmake -j4\n```\n\n"; break;
      case 4: md += "| a | b |\n|---|---|\n| " + words(rng, 2) + " | " + words(rng, 2) + " |\n\n"; break;
      default: md += words(rng, 60) + "\n\n"; break;
    }
  }
  return md;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A C file of `lines` lines in one fenced block.
std::string c_block(const char* lang, int lines) {
  std::mt19937 rng(11);
  std::string md = std::string("```") + lang + "\n";
  for (int i = 0; i < lines; ++i) {
    switch (rng() % 5) {
      case 0: md += "/* comment " + std::to_string(i) + " */\n"; break;
      case 1: md += "static int f" + std::to_string(i) + "(const char *s, int n) {\n"; break;
      case 2: md += "  return printf(\"%d %s\\n\", n + 42, s);\n"; break;
      case 3: md += "#include <stdio.h>\n"; break;
      default: md += "}\n"; break;
    }
  }
  return md + "```\n";
}

}  // namespace

int main() {
  // First use of the grammar set, before anything else loads it.
  auto load_start = Clock::now();
  const std::size_t grammars = highlight::builtin_grammars().size();
  const double load_s = seconds_since(load_start);
  std::printf("grammar set: %zu grammars, first use %.1f ms, %zu bytes of grammar JSON in the binary\n", grammars,
              load_s * 1e3, highlight::builtin_grammar_bytes());

  const std::string c_code = c_block("c", 10000);
  const std::string plain_code = c_block("nosuchlanguage", 10000);
  auto c_start = Clock::now();
  const std::size_t c_bytes = markdown::render_for_pager(c_code, 100).out.size();
  const double c_s = seconds_since(c_start);
  auto plain_start = Clock::now();
  const std::size_t plain_bytes = markdown::render_for_pager(plain_code, 100).out.size();
  const double plain_s = seconds_since(plain_start);
  std::printf("10,000-line C block: highlighted %.1f ms (%zu bytes), plain %.1f ms (%zu bytes)\n", c_s * 1e3,
              c_bytes, plain_s * 1e3, plain_bytes);

  // A preview of one 4 MB C block, as an outside file can hold: the page
  // highlights only its first max_highlighted_code_bytes of code.
  const std::string big_c = c_block("c", 165000);
  auto big_start = Clock::now();
  const std::size_t big_bytes = markdown::render_for_pager(big_c, 80).out.size();
  const double big_s = seconds_since(big_start);
  std::printf("%.2f MB C block at 80 columns: %.1f ms (page %zu bytes)\n", static_cast<double>(big_c.size()) / 1e6,
              big_s * 1e3, big_bytes);

  const std::string md = generate_document();
  const double mib = static_cast<double>(md.size()) / (1 << 20);

  // One untimed render first: the first touch of fresh memory (page faults)
  // would otherwise be charged to whichever of the two runs comes first.
  (void)markdown::render_for_pager(md, 80);

  auto start = Clock::now();
  const markdown::PagerText page = markdown::render_for_pager(md, 80);
  const double page_s = seconds_since(start);

  cmark_gfm_core_extensions_ensure_registered();
  start = Clock::now();
  cmark_parser* parser = cmark_parser_new(CMARK_OPT_FOOTNOTES);
  for (const char* name : {"table", "strikethrough", "tasklist"})
    cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
  cmark_parser_feed(parser, md.data(), md.size());
  cmark_node* doc = cmark_parser_finish(parser);
  char* html = cmark_render_html(doc, CMARK_OPT_DEFAULT, cmark_parser_get_syntax_extensions(parser));
  const double html_s = seconds_since(start);
  const std::size_t html_bytes = std::char_traits<char>::length(html);
  std::free(html);
  cmark_node_free(doc);
  cmark_parser_free(parser);

  std::mt19937 rng(7);
  std::string styled;
  while (styled.size() < (16u << 20)) styled += "\x1b[1mbold\x1b[0m " + words(rng, 20) + " ";
  start = Clock::now();
  std::size_t lines = 0;
  for (std::size_t at = 0; at < styled.size(); at += 4096)
    lines += markdown::wrap_styled(std::string_view(styled).substr(at, 4096), 80, true).size();
  const double wrap_s = seconds_since(start);

  std::printf("document: %.2f MiB generated markdown\n", mib);
  std::printf("render_for_pager at 80 columns: %.1f ms (%.1f MB/s), page %zu bytes, %zu copy blocks\n",
              page_s * 1e3, mib / page_s, page.out.size(), page.copy_blocks.size());
  std::printf("cmark-gfm parse + cmark_render_html: %.1f ms (%.1f MB/s), html %zu bytes\n", html_s * 1e3,
              mib / html_s, html_bytes);
  std::printf("wrap_styled (word mode, 80 columns): %.1f MB/s over %.0f MiB, %zu lines\n",
              static_cast<double>(styled.size()) / (1 << 20) / wrap_s, static_cast<double>(styled.size()) / (1 << 20),
              lines);
}
