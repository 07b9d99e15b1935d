// One line per measured figure on standard output, gathered by bench/run into the table that
// ends "make bench":  FIGURE <TAB> name <TAB> value <TAB> goal <TAB> yes|no
// Any bench may print them; a figure that bench/figures.tsv lists takes that row, any other
// one is added below.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace bench {

inline void Figure(const std::string& name, const std::string& value, const std::string& goal, bool holds) {
  std::printf("FIGURE\t%s\t%s\t%s\t%s\n", name.c_str(), value.c_str(), goal.c_str(), holds ? "yes" : "no");
  std::fflush(stdout);
}

// printf-style formatting for a figure's value.
inline std::string Format(const char* format, ...) {
  char buf[128];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return buf;
}

}  // namespace bench
