// Reading back the tables that the learning programs write (constexpr numbers and arrays in
// a .inc file), so that a table can be checked before it is built in.
#ifndef ORVANE_BENCH_EVAL_GENERATED_TABLE_H
#define ORVANE_BENCH_EVAL_GENERATED_TABLE_H

#include <string>
#include <vector>

namespace eval {

// The text of the file at path; empty when it cannot be read.
std::string read_text_file(const std::string& path);

// The integer written after "NAME = " in text; 0 when there is none.
int generated_number(const std::string& text, const std::string& name);

// The numbers between the braces after "NAME[" in text; empty when there is none.
std::vector<double> generated_array(const std::string& text, const std::string& name);

}  // namespace eval

#endif  // ORVANE_BENCH_EVAL_GENERATED_TABLE_H
