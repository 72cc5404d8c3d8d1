// docs/protocol.md describes every constant of the library's protocol.h:
// each constant has a table row "| `kName` | value | ..." with the same
// value, and every such row names a constant that exists.
// Run as: lib_protocol_doc_test <protocol.h> <protocol.md>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Only spaces and tabs are stripped. A text made of nothing else comes back empty, and the early
// return keeps npos out of substr.
std::string trim(const std::string &text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The value of a C++ integer or character literal, or nullopt.
std::optional<long long> literal_value(std::string text) {
  // Signs are not accepted, so "-1" gives nullopt. Character literals are handled first, because
  // the number path below would reject their quotes.
  text = trim(text);
  if (text.size() >= 3 && text.front() == '\'' && text.back() == '\'') {
    const std::string inner = text.substr(1, text.size() - 2);
    if (inner.size() == 1) return inner[0];
    // The text still holds the backslash as a character of its own: '\r' arrives as four
    // characters, its inner part is backslash and r, and the result is 13.
    const std::map<std::string, char> escapes = {{"\\r", '\r'}, {"\\n", '\n'}, {"\\t", '\t'}};
    const auto escape = escapes.find(inner);
    if (escape == escapes.end()) return std::nullopt;
    return escape->second;
  }
  // None of these letters is a hex digit, so stripping them from the end cannot eat into the
  // number: "0x20u" becomes "0x20".
  const std::string suffixes = "uUlL";
  while (!text.empty() && suffixes.find(text.back()) != std::string::npos) text.pop_back();
  if (text.empty() || text.find_first_not_of("0123456789abcdefABCDEFxX") != std::string::npos)
    return std::nullopt;
  size_t used = 0;
  // Base 0 follows the C++ prefixes: "0x10" is 16, "010" is 8 and "10" is 10.
  const long long value = std::stoll(text, &used, 0);
  // stoll stops at the first character that does not fit the base. "12ab" passes the character
  // check above but uses only 2 of 4 characters, so it is refused.
  if (used != text.size()) return std::nullopt;
  return value;
}

// "constexpr <type> kName = <literal>;  // ..." gives name and literal.
bool split_constant(const std::string &line, std::string &name, std::string &literal) {
  // Extraction splits at whitespace, so the type must be a single word and the equals sign must
  // stand apart. With "unsigned int" the name slot would receive "int" and the line is refused.
  std::istringstream in(line);
  std::string keyword, type, equals, rest;
  if (!(in >> keyword >> type >> name >> equals) || keyword != "constexpr" || name[0] != 'k' || equals != "=")
    return false;
  std::getline(in, rest);
  rest = trim(rest);
  // A character literal may itself be ';'.
  const size_t end =
      !rest.empty() && rest[0] == '\'' ? rest.find('\'', rest[1] == '\\' ? 3 : 2) + 1 : rest.find(';');
  // A missing closing quote gives npos + 1, which wraps to 0; a missing semicolon gives npos. For
  // '\r'; the quote is found at 3, end is 4, and the semicolon must be exactly there.
  if (end == std::string::npos || end == 0 || end >= rest.size() || rest[end] != ';') return false;
  literal = rest.substr(0, end);
  return true;
}

// "| `kName` | value | ..." gives name and value.
bool split_row(const std::string &line, std::string &name, std::string &value) {
  // rfind with position 0 can match only at the start of the line, so this is a prefix test.
  if (line.rfind("| `k", 0) != 0) return false;
  const size_t name_end = line.find('`', 3);
  if (name_end == std::string::npos) return false;
  const size_t value_start = line.find('|', name_end) + 1;
  const size_t value_end = line.find('|', value_start);
  // value_start is 0 when no bar follows the name, again through npos + 1.
  if (value_start == 0 || value_end == std::string::npos) return false;
  name = line.substr(3, name_end - 3);
  value = trim(line.substr(value_start, value_end - value_start));
  return true;
}

// An empty file is treated like one that cannot be opened.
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
  // Differences are collected rather than ending the run, so one run reports them all.
  const auto fail = [&failures](const std::string &what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    ++failures;
  };

  std::map<std::string, long long> constants;
  for (const std::string &line : header) {
    // A line that mentions constexpr but cannot be parsed is a failure, so no constant drops out
    // of the comparison unnoticed.
    if (line.find("constexpr") == std::string::npos) continue;
    std::string name, literal;
    const auto value = split_constant(line, name, literal) ? literal_value(literal) : std::nullopt;
    if (value)
      constants[name] = *value;
    else
      fail("protocol.h: not a one-line constant with a literal value: " + line);
  }

  std::map<std::string, bool> documented;
  for (const std::string &line : doc) {
    std::string name, text;
    if (!split_row(line, name, text)) continue;
    const auto found = constants.find(name);
    if (found == constants.end()) {
      fail("protocol.md names " + name + ", which protocol.h does not define");
      continue;
    }
    // Marked before the values are compared, so a row with a wrong value is not reported as
    // missing too.
    documented[name] = true;
    const auto value = literal_value(text);
    // Numbers are compared, not spellings: 0x20 in one file matches 32 in the other.
    if (!value || *value != found->second)
      fail(name + ": protocol.md says " + text + " but protocol.h says " + std::to_string(found->second));
  }
  for (const auto &[name, value] : constants)
    if (!documented.count(name)) fail(name + " (" + std::to_string(value) + ") is missing in protocol.md");

  if (failures == 0) std::printf("%zu constants match\n", constants.size());
  return failures == 0 ? 0 : 1;
}
