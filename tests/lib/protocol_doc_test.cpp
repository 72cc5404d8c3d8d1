// docs/protocol.md describes every constant of the library's protocol.h:
// each constant has a table row "| `kName` | value | ..." with the same
// value, and every such row names a constant that exists.
// Run as: lib_protocol_doc_test <protocol.h> <protocol.md>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

// A C++ integer or character literal, or nullopt.
std::optional<long long> literal_value(std::string text) {
  static const std::map<std::string, char> kEscapes = {{"\\r", '\r'}, {"\\n", '\n'}, {"\\t", '\t'}};
  text = std::regex_replace(text, std::regex("^\\s+|\\s+$"), "");
  if (text.size() >= 3 && text.front() == '\'' && text.back() == '\'') {
    const std::string inner = text.substr(1, text.size() - 2);
    if (inner.size() == 1) return inner[0];
    const auto escape = kEscapes.find(inner);
    if (escape != kEscapes.end()) return escape->second;
    return std::nullopt;
  }
  std::smatch number;
  if (!std::regex_match(text, number, std::regex("(0[xX][0-9A-Fa-f]+|[0-9]+)[uUlL]*")))
    return std::nullopt;
  return std::stoll(number[1], nullptr, 0);
}

bool read_lines(const char *path, std::vector<std::string> &lines) {
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  if (lines.empty()) std::fprintf(stderr, "cannot read %s\n", path);
  return !lines.empty();
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> header, doc;
  if (argc != 3 || !read_lines(argv[1], header) || !read_lines(argv[2], doc)) return 2;
  int failures = 0;
  const auto fail = [&failures](const std::string &what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    ++failures;
  };

  std::map<std::string, long long> constants;
  const std::regex constant_line(R"(^\s*constexpr\s+[\w:]+\s+(k\w+)\s*=\s*('\\?.'|[^;']+);.*)");
  for (const std::string &line : header) {
    if (line.find("constexpr") == std::string::npos) continue;
    std::smatch m;
    const auto value = std::regex_match(line, m, constant_line) ? literal_value(m[2]) : std::nullopt;
    if (!value) fail("protocol.h: not a one-line constant with a literal value: " + line);
    else constants[m[1]] = *value;
  }

  std::map<std::string, bool> documented;
  const std::regex doc_row(R"(^\|\s*`(k\w+)`\s*\|\s*([^|]+)\|.*)");
  for (const std::string &line : doc) {
    std::smatch m;
    if (!std::regex_match(line, m, doc_row)) continue;
    const std::string name = m[1];
    const auto found = constants.find(name);
    if (found == constants.end()) {
      fail("protocol.md names " + name + ", which protocol.h does not define");
      continue;
    }
    documented[name] = true;
    const auto value = literal_value(m[2]);
    if (!value || *value != found->second)
      fail(name + ": protocol.md says " + std::string(m[2]) + "but protocol.h says " +
           std::to_string(found->second));
  }
  for (const auto &[name, value] : constants)
    if (!documented.count(name)) fail(name + " (" + std::to_string(value) + ") is missing in protocol.md");

  if (failures == 0) std::printf("%zu constants match\n", constants.size());
  return failures == 0 ? 0 : 1;
}
