/*
 * Expands a template into text by recursive descent: literal characters are copied, and '%'
 * introduces a tag field, a function or an escaped character. Expand, Percent and Call share one
 * read position; Call expands each argument through Expand again before Apply computes the result.
 * A mistake does not stop the work: the faulty part is copied as written, and the first mistake is
 * kept with its byte offset.
 */
#include "engine/tags/tag_format.h"

#include <vector>

namespace engine {
namespace {

// Deep enough for any template a person writes, shallow enough for any thread's stack.
constexpr int kMaxNesting = 32;

enum class Function { IfValue1, IfValue2, Upper, Lower, Capitalise, Trim };

// `arguments` must cover every index Apply uses for that function, since Call checks the count
// against it before calling.
struct FunctionName {
  std::string_view name;
  Function function;
  size_t arguments;
};
constexpr FunctionName kFunctions[] = {{"IFV1", Function::IfValue1, 2},   {"IFV2", Function::IfValue2, 3},
                                       {"IUPC", Function::Upper, 1},      {"ILWC", Function::Lower, 1},
                                       {"ICAP", Function::Capitalise, 1}, {"ITRM", Function::Trim, 1}};

struct FieldName {
  std::string_view name;
  std::string TagSet::*member;
};
constexpr FieldName kFields[] = {
    {"TITL", &TagSet::title},    {"ARTI", &TagSet::artist},      {"ALBM", &TagSet::album},
    {"GNRE", &TagSet::genre},    {"YEAR", &TagSet::year},        {"CMNT", &TagSet::comment},
    {"TRCK", &TagSet::track},    {"COMP", &TagSet::composer},    {"COPY", &TagSet::copyright},
    {"SUBT", &TagSet::subtitle}, {"AART", &TagSet::albumArtist}, {"DISC", &TagSet::disc},
    {"PUBL", &TagSet::publisher}};

bool IsUpperLetter(char c) { return c >= 'A' && c <= 'Z'; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
char ToUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char ToLower(char c) { return IsUpperLetter(c) ? static_cast<char>(c - 'A' + 'a') : c; }

// Takes arguments already expanded, so a mistake in the branch not chosen is still reported. With
// IfValue2, arguments a, b and c give b when a is non-empty, else c. Results may be moved out of
// `args`, which is spent afterwards.
std::string Apply(Function f, std::vector<std::string>& args) {
  switch (f) {
    case Function::IfValue1:
      return args[0].empty() ? std::string() : std::move(args[1]);
    case Function::IfValue2:
      return args[0].empty() ? std::move(args[2]) : std::move(args[1]);
    case Function::Upper:
      for (char& c : args[0]) c = ToUpper(c);
      return std::move(args[0]);
    case Function::Lower:
      for (char& c : args[0]) c = ToLower(c);
      return std::move(args[0]);
    case Function::Capitalise: {
      bool wordStart = true;
      for (char& c : args[0]) {
        c = wordStart ? ToUpper(c) : ToLower(c);
        // "hELLO wORLD" becomes "Hello World"; only white space starts a new word, so "ac/dc"
        // gives "Ac/dc".
        wordStart = IsSpace(c);
      }
      return std::move(args[0]);
    }
    case Function::Trim: {
      const std::string& s = args[0];
      size_t from = 0, to = s.size();
      while (from < to && IsSpace(s[from])) ++from;
      while (to > from && IsSpace(s[to - 1])) --to;
      return s.substr(from, to - from);
    }
  }
  return {};
}

class Formatter {
 public:
  Formatter(std::string_view text, const TagSet& tags) : text_(text), tags_(tags) {}

  // Expands from the current position to the end or, inside an argument list, to the ',' or ')' that
  // ends the argument at this level (left unread).
  std::string Expand(int nesting) {
    std::string out;
    int open = 0;  // literal parentheses opened in this argument or at the top level
    size_t openedAt = 0;
    while (at_ < text_.size()) {
      const char c = text_[at_];
      // A comma inside literal parentheses belongs to the text: in %IUPC(f(a,b)) the one argument
      // is f(a,b), giving F(A,B).
      if (nesting > 0 && open == 0 && (c == ',' || c == ')')) break;
      if (c != '%') {
        if (c == '(') {
          if (open++ == 0) openedAt = at_;
        } else if (c == ')') {
          // Only the top level gets here with nothing open; inside an argument that ')' has ended
          // the loop above.
          if (open == 0) {
            Mistake("unbalanced ')'", at_);
          } else {
            --open;
          }
        }
        out += c;
        ++at_;
        continue;
      }
      Percent(nesting, &out);
    }
    if (open > 0) Mistake("unbalanced '('", openedAt);
    return out;
  }

  std::string error;

 private:
  // A '%' and what follows it.
  void Percent(int nesting, std::string* out) {
    const size_t start = at_;
    // A '%' at the very end sees '\0' here and ends up reported as starting nothing.
    const char next = at_ + 1 < text_.size() ? text_[at_ + 1] : '\0';
    if (next == '%' || next == '(' || next == ',' || next == ')') {
      *out += next;
      at_ += 2;
      return;
    }
    const std::string_view name = text_.substr(at_ + 1, 4);
    if (name.size() == 4 && at_ + 5 < text_.size() && text_[at_ + 5] == '(') {
      for (const FunctionName& f : kFunctions)
        if (f.name == name) return Call(f, nesting, out);
    }
    for (const FieldName& f : kFields) {
      // The value goes in as it is: a '%' or ')' inside a tag is never read as template syntax.
      if (f.name == name) {
        *out += tags_.*f.member;
        at_ += 5;
        return;
      }
    }
    // Copied as it stands: the '%' and the letters of the unknown name.
    size_t end = at_ + 1;
    while (end < text_.size() && end < at_ + 5 && IsUpperLetter(text_[end])) ++end;
    if (end == at_ + 1) {
      Mistake("a '%' that starts no field, function or escape", start);
    } else {
      Mistake("unknown field or function '" + std::string(text_.substr(at_, end - at_)) + "'", start);
    }
    out->append(text_.substr(at_, end - at_));
    at_ = end;
  }

  void Call(const FunctionName& f, int nesting, std::string* out) {
    const size_t start = at_;
    at_ += 6;  // "%NAME("
    if (nesting + 1 > kMaxNesting) {
      Mistake("functions nested more than " + std::to_string(kMaxNesting) + " deep", start);
      CopyRest(start, out);
      return;
    }
    std::vector<std::string> args;
    while (true) {
      args.push_back(Expand(nesting + 1));
      if (at_ >= text_.size()) {
        // Dropping `args` here loses nothing: the raw text from `start` covers it. An enclosing
        // function then also finds the end and copies from its own start, so %IUPC(%ILWC(a comes
        // out once, unchanged.
        Mistake("'%" + std::string(f.name) + "(' is never closed", start);
        CopyRest(start, out);
        return;
      }
      // Expand stops only before ',' or ')' or at the end, so anything but ')' here is a comma and
      // another argument follows; %IUPC() has one empty argument.
      if (text_[at_++] == ')') break;
    }
    if (args.size() != f.arguments) {
      Mistake("'%" + std::string(f.name) + "' takes " + std::to_string(f.arguments) + " argument" +
                  (f.arguments == 1 ? "" : "s") + ", not " + std::to_string(args.size()),
              start);
      out->append(text_.substr(start, at_ - start));
      return;
    }
    *out += Apply(f.function, args);
  }

  // Everything from `start` to the end, as it stands: what an unclosed function leaves.
  void CopyRest(size_t start, std::string* out) {
    out->append(text_.substr(start));
    at_ = text_.size();
  }

  // Inner mistakes are met first, so they win over what an enclosing function reports afterwards.
  void Mistake(const std::string& what, size_t where) {
    if (error.empty()) error = what + " at byte " + std::to_string(where);
  }

  std::string_view text_;
  const TagSet& tags_;
  size_t at_ = 0;
};

}  // namespace

FormattedTags FormatTags(std::string_view format, const TagSet& tags) {
  Formatter formatter(format, tags);
  FormattedTags result;
  // Level 0 has no argument to end, so commas are plain text here.
  result.text = formatter.Expand(0);
  result.error = std::move(formatter.error);
  return result;
}

}  // namespace engine
