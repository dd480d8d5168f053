// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Prometheus text exposition format (version 0.0.4), as node_exporter's textfile collector and
// promtool read it: each metric family once, its HELP and TYPE lines, then its samples, one a
// line, each line ending in LF.

#include <string>
#include <vector>

namespace vmd::records::prometheus {

enum class MetricType { Gauge, Counter };

struct Label {
  std::string name;   // [a-zA-Z_][a-zA-Z0-9_]*, not starting with "__"
  std::string value;  // any text (UTF-8): escaped when written
};

struct Sample {
  std::vector<Label> labels;
  double value = 0;
};

struct Family {
  std::string name;  // [a-zA-Z_:][a-zA-Z0-9_:]*
  std::string help;  // one line
  MetricType type = MetricType::Gauge;
  std::vector<Sample> samples;
};

// The families in the order given; a family without samples is left out.
std::string Exposition(const std::vector<Family>& families);

// A sample's value: the shortest decimal that reads back as `value` ("24.123", "1", "-0.3",
// "1e+20"); "NaN", "+Inf" and "-Inf".
std::string SampleValue(double value);

}  // namespace vmd::records::prometheus
