// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/prometheus_text.h"

#include <charconv>
#include <cmath>

#include "records/text_escape.h"

namespace vmd::records::prometheus {
namespace {

// HELP text: the format escapes "\" and line feeds there (and nothing else).
std::string HelpText(std::string_view help) {
  std::string out;
  // Escapes each backslash and line feed; every other byte is copied unchanged.
  for (const char c : help) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

}  // namespace

// Spells NaN and the infinities as the format writes them; other values use the shortest text that
// reads back to the same double: 0.5 gives "0.5", 24 gives "24".
std::string SampleValue(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  // -0.0 compares equal to 0, so it is written "0" as well.
  if (value == 0) return "0";  // not "-0"
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc{} ? std::string(buffer, end) : "NaN";
}

// Per family with samples: a HELP line, a TYPE line, then one line per sample, such as
// `vmd220_up{serial="X"} 1`.
std::string Exposition(const std::vector<Family>& families) {
  std::string out;
  for (const Family& family : families) {
    // An empty family writes nothing, not even its HELP and TYPE lines.
    if (family.samples.empty()) continue;
    out += "# HELP " + family.name + ' ' + HelpText(family.help) + '\n';
    out +=
        "# TYPE " + family.name + (family.type == MetricType::Counter ? " counter\n" : " gauge\n");
    for (const Sample& sample : family.samples) {
      out += family.name;
      if (!sample.labels.empty()) {
        out += '{';
        for (std::size_t i = 0; i < sample.labels.size(); ++i) {
          const Label& label = sample.labels[i];
          // Labels are joined by commas, each value escaped for the format.
          out += (i ? "," : "") + label.name + "=\"" + PrometheusLabelValue(label.value) + '"';
        }
        out += '}';
      }
      out += ' ' + SampleValue(sample.value) + '\n';
    }
  }
  return out;
}

}  // namespace vmd::records::prometheus
