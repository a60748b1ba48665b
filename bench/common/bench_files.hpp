#pragma once
// The generated output files the pipeline benches share: plain text of
// 12-word lines and words wrapped in 256-colour SGR, written once per run to
// a temporary folder that goes when the program ends.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

namespace brisel::bench {

inline const char* const kWords[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel",
                                     "india", "juliet", "kilo", "lima", "mike", "november", "oscar", "papa",
                                     "quebec", "romeo", "sierra", "tango", "uniform", "victor", "whiskey",
                                     "x-ray", "yankee", "zulu", "the", "a", "of", "and", "runner", "session"};

class BenchFiles {
 public:
  static const BenchFiles& get() {
    static BenchFiles files;
    return files;
  }
  const std::filesystem::path& plain() const { return plain_; }
  const std::filesystem::path& colour() const { return colour_; }
  ~BenchFiles() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

 private:
  BenchFiles() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "ondo-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
    dir_ = tmpl;
    plain_ = dir_ / "plain.txt";
    colour_ = dir_ / "colour.txt";
    std::mt19937 rng(18);
    std::uniform_int_distribution<std::size_t> word(0, std::size(kWords) - 1);
    std::uniform_int_distribution<int> colour(0, 255);
    {
      std::ofstream out(plain_, std::ios::binary);
      std::string line;
      for (std::size_t n = 0; n < (50u << 20);) {
        line.clear();
        for (int w = 0; w < 12; ++w) {
          if (w) line += ' ';
          line += kWords[word(rng)];
        }
        line += "\r\n";
        out << line;
        n += line.size();
      }
    }
    {
      std::ofstream out(colour_, std::ios::binary);
      std::string line;
      for (std::size_t n = 0; n < (20u << 20);) {
        line.clear();
        for (int w = 0; w < 12; ++w) {
          if (w) line += ' ';
          line += "\033[38;5;" + std::to_string(colour(rng)) + "m";
          line += kWords[word(rng)];
          line += "\033[0m";
        }
        line += "\r\n";
        out << line;
        n += line.size();
      }
    }
  }
  std::filesystem::path dir_, plain_, colour_;
};

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace brisel::bench
